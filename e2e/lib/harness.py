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
    double (or triple) click, as it does the user's."""
    x11, xtst, display = _x_display()
    try:
        xtst.XTestFakeMotionEvent(display, -1, int(x), int(y), 0)
        x11.XFlush(display)
        time.sleep(0.2)
        for i in range(count):
            if i:
                time.sleep(gap)
            xtst.XTestFakeButtonEvent(display, button, 1, 0)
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
        return wait_for(lambda: self.run(
            "return document.readyState === 'complete' && !!window.__MARLOWQUINT__"))

    def wait_until_settled(self, seconds=15):
        """The loader has faded out and every font the page asked for has arrived."""
        return wait_for(lambda: self.run(
            "const l = document.getElementById('app-loader');"
            "return l.classList.contains('app-loader--hidden') && getComputedStyle(l).opacity === '0'"
            " && document.fonts.status === 'loaded'"), seconds)

    def find(self, css):
        found = self.post("/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def click(self, css):
        self.post(f"/element/{self.find(css)}/click")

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
