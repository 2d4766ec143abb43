// One scan at a time. Both runs (System Scan and catalogue scan) share the scanning screen and the
// scan flags, so a start while any run holds the lock is refused: a double click on Start Scan, or
// a library card pressed while folders are scanned. The lock is held until the run has ended in
// every way, its delayed screen change included.

let held = false;

// Takes the lock; answers the run's handle, or null when another run holds it.
export function beginRun() {
  if (held) return null;
  held = true;
  let ended = false;
  let deferred = false;
  const end = () => {
    if (ended) return;
    ended = true;
    held = false;
  };
  return {
    // Runs `step` after `ms` and ends the run then.
    later(ms, step) {
      deferred = true;
      setTimeout(() => {
        try {
          step();
        } finally {
          end();
        }
      }, ms);
    },
    // Ends the run now, unless a delayed step will end it.
    finish() {
      if (!deferred) end();
    },
  };
}

export function isRunActive() {
  return held;
}
