"""Shared side of the end-to-end tests: a small WebDriver client for the real window (127.0.0.1
only), checks that are counted, and the window's start and stop. The display, the driver and the
scratch folders are set up by harness.sh, which passes them in the environment."""
import base64
import json
import os
import subprocess
import sys
import time
import urllib.error
import urllib.request

DRIVER = os.environ["MQ_DRIVER"]
SCRATCH = os.environ["MQ_SCRATCH"]
BUILD = os.environ["MQ_BUILD"]
CHOOSER_FILE = os.environ["MQ_TEST_CHOOSER"]
STATUS_FILE = os.path.join(SCRATCH, "app.status")
failures = []


def mq(name, args, timeout=300):
    """Runs one command with build/mq-cmd in the window's data folder; answers its reply."""
    r = subprocess.run([os.path.join(BUILD, "mq-cmd"), name, json.dumps(args)], capture_output=True, text=True,
                       timeout=timeout)
    if r.returncode != 0:
        raise RuntimeError(f"mq-cmd {name}: {r.stderr.strip()}")
    return json.loads(r.stdout)


def request(method, path, body=None, timeout=60):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(DRIVER + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return json.loads(r.read() or b"null")["value"]
    except urllib.error.HTTPError as e:
        raise RuntimeError(f"{method} {path}: {e.code} {e.read()[:500]!r}") from None


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else f": {detail}"), flush=True)
    if not ok:
        failures.append(name)


class Stop(Exception):
    """A check that the following steps build on fell short; its FAIL line is printed already."""


def need(name, value, detail=""):
    """A check whose value the next steps go on with (a point, an element, a plan): answers the value,
    or prints the FAIL line and stops the script when it is missing, rather than acting on None."""
    check(name, value, detail)
    if not value:
        raise Stop(name)
    return value


def present(what, value, detail=""):
    """Answers `value`, which the next step acts on (a point, a rectangle, a list of photos); when it
    is missing, prints a FAIL line for `what` and stops the script. Silent when it is there."""
    if not value:
        check(what, False, detail)
        raise Stop(what)
    return value


def _stop(kind, error, trace):
    """The end of a script that stops part-way: a FAIL line for anything but a Stop (whose line is
    out already), then the count. The shell side closes the window and the driver."""
    if issubclass(kind, Stop):
        print(f"stopped: the remaining steps depend on \"{error}\"", flush=True)
    elif issubclass(kind, KeyboardInterrupt):
        sys.__excepthook__(kind, error, trace)
        return
    else:
        import traceback
        traceback.print_exception(kind, error, trace)
        check("the script runs to its end", False, f"{kind.__name__}: {error}")
    print(f"{len(failures)} failed", flush=True)


sys.excepthook = _stop


# Every wait is for something that should happen; on a small or busy machine it happens later, so
# the limits stretch (MQ_E2E_SLACK times; a failing check only takes longer to report).
SLACK = float(os.environ.get("MQ_E2E_SLACK", "3"))


def wait_for(fn, seconds=15, step=0.2):
    end = time.time() + seconds * SLACK
    value = fn()
    while not value and time.time() < end:
        time.sleep(step)
        value = fn()
    return value


def wait_stable(fn, seconds=15, settle=0.3):
    """Waits until `fn` answers the same true value twice in a row, `settle` seconds apart: a list
    that is still being redrawn (a removal, a scroll, a measured height) answers something else each
    time. Answers that value, or None."""
    end = time.time() + seconds * SLACK
    last = fn()
    while time.time() < end:
        time.sleep(settle)
        now = fn()
        if now and now == last:
            return now
        last = now
    return None


def set_chooser_answer(value):
    """What the next chooser call answers: None, a path, or a list of paths."""
    with open(CHOOSER_FILE, "w") as f:
        json.dump(value, f)


def _x_display():
    import ctypes
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("no X display")
    return x11, xtst, display


def x_click(x, y, button=1):
    """A real pointer click at screen position (x, y), through the X server's test extension, so
    that the window gets it exactly as it gets the user's (the driver's clicks are synthesised
    inside the web view and never reach native menus)."""
    x11, xtst, display = _x_display()
    try:
        xtst.XTestFakeMotionEvent(display, -1, int(x), int(y), 0)
        x11.XFlush(display)
        time.sleep(0.2)
        xtst.XTestFakeButtonEvent(display, button, 1, 0)
        xtst.XTestFakeButtonEvent(display, button, 0, 0)
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def x_move(x, y):
    """Moves the real pointer to screen position (x, y)."""
    x11, xtst, display = _x_display()
    try:
        xtst.XTestFakeMotionEvent(display, -1, int(x), int(y), 0)
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def _x_button(button, down):
    x11, xtst, display = _x_display()
    try:
        xtst.XTestFakeButtonEvent(display, button, 1 if down else 0, 0)
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def x_press(x=None, y=None, button=1):
    """A real press of a pointer button, first moving to (x, y) when given; x_release ends it."""
    if x is not None:
        x_move(x, y)
        time.sleep(0.2)
    _x_button(button, True)


def x_release(button=1):
    """A real release of a pointer button where the pointer is."""
    _x_button(button, False)


def x_double_click(x, y, button=1, count=2, gap=0.08):
    """`count` real clicks at screen position (x, y), `gap` seconds apart: well inside the
    double-click interval (GTK's is 400 ms unless set otherwise), so the window counts them as one
    double (or triple) click, as it does the user's. The X server itself spaces the clicks (the
    test extension's delay), so a busy test process cannot stretch them past the interval."""
    x11, xtst, display = _x_display()
    try:
        xtst.XTestFakeMotionEvent(display, -1, int(x), int(y), 0)
        x11.XFlush(display)
        time.sleep(0.2)
        for i in range(count):
            xtst.XTestFakeButtonEvent(display, button, 1, int(gap * 1000) if i else 0)
            xtst.XTestFakeButtonEvent(display, button, 0, 0)
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def x_key(keysym):
    """A real press and release of the key with this X keysym (0xFF0D Return, 0xFF1B Escape)."""
    x11, xtst, display = _x_display()
    try:
        code = x11.XKeysymToKeycode(display, keysym)
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def x_escape():
    """A real press of the Escape key (closes a native menu, should one be open)."""
    x_key(0xFF1B)


def wait_for_driver():
    for _ in range(100):
        try:
            request("GET", "/status", timeout=2)
            return
        except Exception:
            time.sleep(0.1)


# Driver errors after which a click never reached the element, so it can be tried again.
RETRY_CLICK = ("stale element reference", "element not interactable", "element click intercepted", "no such element")
# Keeps the ids of the page's commands that wait for their answer (the page API sends each as an
# mq:call event and gets its answer as an mq:reply event on the document).
TRACK_CALLS = """if (!window.__e2eCalls) {
      const calls = window.__e2eCalls = new Set();
      const id = (e) => { try { return JSON.parse(e.detail).id; } catch { return undefined; } };
      document.addEventListener('mq:call', (e) => calls.add(id(e)), true);
      document.addEventListener('mq:reply', (e) => calls.delete(id(e)), true);
    }
    return true;"""
# True when no command waits for its answer, two frames on (what an answer starts has been drawn).
IDLE = """const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => done(!!window.__e2eCalls && window.__e2eCalls.size === 0)));"""
COUNT_INPUTS = """if (window.__e2eInputs === undefined) {
      window.__e2eInputs = 0;
      for (const type of ['pointerup', 'keyup']) window.addEventListener(type, () => { window.__e2eInputs += 1; }, true);
    }
    return window.__e2eInputs;"""


class Window:
    """One run of the application window under a WebDriver session."""

    CAPS = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
        "binary": os.environ["MQ_LAUNCH"], "args": ["--automation"]}}}}

    def __init__(self):
        if os.path.exists(STATUS_FILE):
            os.remove(STATUS_FILE)
        self.session = request("POST", "/session", self.CAPS, timeout=60)["sessionId"]
        self.base = f"/session/{self.session}"
        request("POST", self.base + "/timeouts", {"script": 20000})

    def get(self, path):
        return request("GET", self.base + path)

    def post(self, path, body=None):
        return request("POST", self.base + path, {} if body is None else body)

    def run(self, script, *args):
        return self.post("/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        return self.post("/execute/async", {"script": script, "args": list(args)})

    def call(self, name, args=None):
        """Calls a command through the page API; answers {"ok": value} or {"err": text}."""
        return self.run_async("""
            const done = arguments[arguments.length - 1];
            window.__MARLOWQUINT__.invoke(arguments[0], arguments[1])
              .then((v) => done({ ok: v }), (e) => done({ err: e }));""", name, args or {})

    def wait_until_loaded(self):
        loaded = wait_for(lambda: self.run(
            "return document.readyState === 'complete' && !!window.__MARLOWQUINT__"))
        if loaded:
            self.run(TRACK_CALLS)
        return loaded

    def wait_until_idle(self, seconds=15):
        """No command of the page is waiting for its answer, twice in a row: what an action does
        after its last visible change (a count refreshed, the next click taken) is done. Not for
        while a command is held on purpose (an update check the test server holds back)."""
        self.run(TRACK_CALLS)
        return bool(wait_stable(lambda: self.run_async(IDLE), seconds, 0.1))

    def wait_until_list_drawn(self, seconds=15):
        """The Results list has been drawn for where it is scrolled to, and holds still: after a
        removal, a scroll or a new size the cards are rebound and measured over a few frames, and
        a click in between may land on a card that is about to show another photo."""
        from page_queries import LIST_DRAWN
        return wait_stable(lambda: self.run(LIST_DRAWN), seconds)

    def inputs(self):
        """How many pointer releases and key releases the page has seen so far."""
        return self.run(COUNT_INPUTS)

    def after_input(self, before, seconds=10):
        """Waits until the page has seen a real input sent after inputs() answered `before`, and has
        done what it does about it; then a check that nothing happened means something."""
        return bool(wait_for(lambda: self.inputs() > before, seconds)) and self.wait_until_idle(seconds)

    def wait_until_settled(self, seconds=15):
        """The loader has faded out and every font the page asked for has arrived. Its opacity can
        read 0 a moment before the fade ends; its visibility turns hidden only at the end."""
        return wait_for(lambda: self.run(
            "const l = document.getElementById('app-loader'); const s = getComputedStyle(l);"
            "return l.classList.contains('app-loader--hidden') && s.opacity === '0'"
            " && s.visibility === 'hidden' && document.fonts.status === 'loaded'"), seconds)

    def find(self, css, seconds=10):
        """The element for a selector, once the page has one; stops the script if it never does."""
        element = wait_for(lambda: self._lookup(css), seconds)
        return next(iter(present(f"the page shows {css}", element).values()))

    def _lookup(self, css):
        try:
            return self.post("/element", {"using": "css selector", "value": css})
        except RuntimeError as e:
            if "no such element" in str(e):
                return None
            raise

    def click(self, css, seconds=10):
        """A driver click on the element, once it is there and takes clicks: one redrawn, still
        hidden or covered by a closing overlay is tried again until the wait runs out."""
        end = time.time() + seconds * SLACK
        while True:
            try:
                self.post(f"/element/{self.find(css, seconds)}/click")
                return
            except RuntimeError as e:
                if not any(code in str(e) for code in RETRY_CLICK):
                    raise  # the click went out (a window that closes on it answers with an error)
                if time.time() > end:
                    present(f"{css} takes a click", False, str(e)[:300])
                time.sleep(0.2)

    def screenshot(self, name):
        """Saves a picture of the window under build/ and answers its path."""
        path = os.path.join(BUILD, name)
        # Let the page draw what it just changed (fades, blur) before the picture is taken.
        self.run_async("""
            const done = arguments[arguments.length - 1];
            requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 500)));""")
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.get("/screenshot")))
        return path

    def close(self):
        """Closes the window through the page and waits for the process to end; answers its status."""
        try:
            self.run("window.__MARLOWQUINT__.invoke('window_close'); return true;")
        except Exception:
            pass
        ended = wait_for(lambda: os.path.exists(STATUS_FILE) and open(STATUS_FILE).read().strip() != "", 20)
        status = open(STATUS_FILE).read().strip() if ended else "still running"
        try:
            request("DELETE", self.base, timeout=10)
        except Exception:
            pass
        return status


def stored_item(key):
    """The value the window's local storage holds for `key` on disk (None while it is not written
    yet). The web view writes local storage a moment after the page sets it, and a window closed
    before that loses the write."""
    folder = os.path.join(os.environ["XDG_DATA_HOME"], "com.kem.marlowquint", "webview", "localstorage")
    import glob
    import sqlite3
    for path in glob.glob(os.path.join(glob.escape(folder), "*.localstorage")):
        try:
            db = sqlite3.connect(f"file:{urllib.request.pathname2url(path)}?mode=ro", uri=True, timeout=5)
            try:
                row = db.execute("SELECT value FROM ItemTable WHERE key = ?", (key,)).fetchone()
            finally:
                db.close()
        except sqlite3.Error:
            continue
        if row is not None:
            value = row[0]
            return value.decode("utf-16-le") if isinstance(value, bytes) else value
    return None


def wait_for_stored(key, value, seconds=20):
    """Waits until the window's local storage on disk holds `value` for `key`."""
    return wait_for(lambda: stored_item(key) == value, seconds)


def finish(label):
    print(f"{len(failures)} failed" if failures else f"all {label} checks passed")
    sys.exit(1 if failures else 0)
