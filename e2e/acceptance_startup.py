"""A new user's first start, on a copy of the application installed into a scratch prefix: the
installed files and the desktop entry; the installed program finds its page and fonts, carries the
window class the entry names, keeps the chosen theme and thumbnail size across a relaunch, opens and
closes About, ends with status 0 through its close button, and a second launch exits 0."""
import configparser
import os
import struct
import subprocess

from harness import STATUS_FILE, Window, check, finish, wait_for, wait_for_driver, wait_for_stored

PREFIX = os.environ["MQ_PREFIX"]
APP_ID = "com.kem.marlowquint"
ENTRY = os.path.join(PREFIX, "share", "applications", APP_ID + ".desktop")
SIZES = [16, 24, 32, 48, 64, 128, 256, 512]
THEME = "return document.documentElement.getAttribute('data-theme');"
SIZE = "return document.getElementById('thumbnail-size').value;"
ABOUT_SHOWN = "return getComputedStyle(document.getElementById('about-modal')).display !== 'none';"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return struct.unpack(">II", head[16:24]) if head[:8] == b"\x89PNG\r\n\x1a\n" else None


def window_classes():
    """WM_CLASS of every top-level window the window manager knows."""
    listed = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"], capture_output=True, text=True, timeout=10).stdout
    ids = [i.strip() for i in listed.split("#", 1)[-1].split(",") if i.strip().startswith("0x")]
    out = []
    for wid in ids:
        line = subprocess.run(["xprop", "-id", wid, "WM_CLASS"], capture_output=True, text=True, timeout=10).stdout
        if "=" in line:
            out.append([part.strip().strip('"') for part in line.split("=", 1)[1].split(",")])
    return out


def close_with_button(window):
    """Clicks the title bar's close button; answers the process's exit status."""
    try:
        window.click("#titlebar-close")
    except RuntimeError:
        pass  # the page may go before the click is answered
    ended = wait_for(lambda: os.path.exists(STATUS_FILE) and open(STATUS_FILE).read().strip() != "", 20)
    return window.close() if ended else "still running"


# --- What the installation put in place
installed = sorted(os.path.relpath(os.path.join(d, f), PREFIX) for d, _, files in os.walk(PREFIX) for f in files)
expected = sorted(["bin/marlowquint", f"share/applications/{APP_ID}.desktop",
                   f"share/icons/hicolor/scalable/apps/{APP_ID}.svg"]
                  + [f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in SIZES])
check("the installation holds the program, its desktop entry and its icons, and nothing else",
      installed == expected, sorted(set(installed) ^ set(expected)))
check("the program is executable", os.access(os.path.join(PREFIX, "bin", "marlowquint"), os.X_OK))
bad = [n for n in SIZES if png_size(os.path.join(PREFIX, f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png")) != (n, n)]
check("every icon is drawn at its folder's size", not bad, bad)
validated = subprocess.run(["desktop-file-validate", ENTRY], capture_output=True, text=True, timeout=30)
check("desktop-file-validate accepts the entry", validated.returncode == 0 and not validated.stdout.strip(),
      validated.stdout + validated.stderr)
entry = configparser.ConfigParser(interpolation=None, strict=True)
entry.optionxform = str
entry.read(ENTRY)
fields = dict(entry["Desktop Entry"])
check("the entry names the program, its icon and its single window",
      {k: fields.get(k) for k in ["Name", "Exec", "Icon", "X-GNOME-SingleWindow", "StartupWMClass"]}
      == {"Name": "MarlowQuint", "Exec": "marlowquint", "Icon": APP_ID, "X-GNOME-SingleWindow": "true",
          "StartupWMClass": "MarlowQuint"}, fields)
check("the entry files it under photography", "Photography" in fields.get("Categories", "").split(";"), fields)

# --- The installed program's first start
wait_for_driver()
w = Window()
check("the installed program loads its page", w.wait_until_loaded())
check("its loader gives way once its fonts have loaded", w.wait_until_settled(30))
check("its window carries the class the entry names",
      wait_for(lambda: [APP_ID, fields.get("StartupWMClass")] in window_classes(), 10), window_classes())
w.screenshot("acceptance-first-start-dark.png")

# A theme and a thumbnail size are chosen, and the window closed through its close button.
w.click("#theme-switch")
check("the switch turns the light theme on", wait_for(lambda: w.run(THEME) == "light", 5))
w.click('.nav-item[data-tab="results"]')
w.run("const s = document.getElementById('thumbnail-size'); s.value = '96';"
      " s.dispatchEvent(new Event('change')); return true;")
check("both choices reach the web view's storage on disk",
      wait_for_stored("sc_theme", "light") and wait_for_stored("sc_thumbnail_size", "96"))
status = close_with_button(w)
check("the close button ends the process with status 0", status == "0", status)

# --- The relaunch keeps both; About opens and closes; a second launch leaves it alone.
w = Window()
w.wait_until_loaded()
w.wait_until_settled(30)
check("the light theme survives the relaunch", w.run(THEME) == "light", w.run(THEME))
w.click('.nav-item[data-tab="results"]')
check("so does the thumbnail size", w.run(SIZE) == "96", w.run(SIZE))
w.click("#btn-about")
check("About opens", wait_for(lambda: w.run(ABOUT_SHOWN), 5))
w.screenshot("acceptance-about-light.png")
w.click("#about-close")
check("its close button closes it", wait_for(lambda: not w.run(ABOUT_SHOWN), 5))
second = subprocess.run([os.path.join(PREFIX, "bin", "marlowquint")], timeout=60, capture_output=True)
check("a second launch exits 0", second.returncode == 0, (second.returncode, second.stderr[-300:]))
check("the first window runs on", w.call("get_photo_count") == {"ok": 0}, w.call("get_photo_count"))
status = close_with_button(w)
check("the close button ends it again with status 0", status == "0", status)
finish("start-up walk")
