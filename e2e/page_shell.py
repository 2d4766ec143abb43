"""The page's frame in the real window: loader, tabs and views, version, theme across a relaunch,
About, the context menu, the bundled fonts and the test build's chooser stand-in. Saves pictures of
both themes under build/."""
import os
import shutil
import subprocess
import tempfile
import time

from harness import (Window, check, finish, set_chooser_answer, wait_for, wait_for_driver, wait_for_stored, x_click,
                     x_escape)
from page_queries import ACTIVE_TABS

VIEWS = ["dashboard", "library-scan", "results", "empty-cleaner", "settings"]
ESCAPE = "\ue00c"

SHOWN_VIEWS = """
    return [...document.querySelectorAll('.view-pane')]
      .filter((p) => getComputedStyle(p).display !== 'none').map((p) => p.id);"""
THEME = "return document.documentElement.getAttribute('data-theme');"
ABOUT_SHOWN = "return getComputedStyle(document.getElementById('about-modal')).display !== 'none';"


def press(window, key):
    window.post("/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})


def root_picture(path):
    """The whole X screen, native menus included (the driver's screenshot shows only the page)."""
    subprocess.run(["import", "-silent", "-window", "root", path], check=True, timeout=30)


def pictures_differ(a, b, box):
    """Number of pixels that differ between two pictures of the screen inside box (w, h, x, y)."""
    crop = "%dx%d+%d+%d" % box
    r = subprocess.run(["compare", "-metric", "AE", "(", a, "-crop", crop, ")", "(", b, "-crop", crop, ")", "null:"],
                       capture_output=True, text=True, timeout=30)
    return int(float(r.stderr.split()[0] or 0))


wait_for_driver()
window = Window()
check("page loads with the host API", window.wait_until_loaded())

# The loader gives way: faded out, and the page under it takes the pointer.
check("the loader gives way", window.wait_until_settled())
r = window.run("""
    const loader = document.getElementById('app-loader');
    const style = getComputedStyle(loader);
    const hit = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
    return [style.visibility, style.pointerEvents, loader.contains(hit)];""")
check("the loader lets the pointer through", r == ["hidden", "none", False], r)

check("the title bar is shown in the window",
      window.run("return getComputedStyle(document.querySelector('.custom-titlebar')).display") == "flex")
check("the version label reads v1.0", window.run("return document.getElementById('version-label').textContent") == "v1.0")
check("System Scan is shown alone at start", window.run(SHOWN_VIEWS) == ["dashboard-view"], window.run(SHOWN_VIEWS))

# Each tab shows its view alone; a real click each time.
for name in VIEWS[1:] + VIEWS[:1]:
    window.click(f'.nav-item[data-tab="{name}"]')
    shown = wait_for(lambda: window.run(SHOWN_VIEWS) == [f"{name}-view"] and window.run(SHOWN_VIEWS), 5)
    check(f"the {name} tab shows its view alone", shown == [f"{name}-view"] and window.run(ACTIVE_TABS) == [name],
          (window.run(SHOWN_VIEWS), window.run(ACTIVE_TABS)))
toolbar = "return getComputedStyle(document.getElementById('action-toolbar')).display === 'none';"
window.click('.nav-item[data-tab="results"]')
check("the Results toolbar shows with Results", wait_for(lambda: not window.run(toolbar), 5))
window.click('.nav-item[data-tab="dashboard"]')
check("the Results toolbar hides with another tab", wait_for(lambda: window.run(toolbar), 5))

# Every bundled face loads from the program's own assets.
faces = window.run_async("""
    const done = arguments[arguments.length - 1];
    const faces = [...document.fonts];
    Promise.allSettled(faces.map((f) => f.load())).then(() => done(faces.map((f) =>
      [f.family.replace(/["']/g, ''), f.weight, f.status])));""")
count = {}
for family, weight, status in faces:
    if status == "loaded":
        count[family] = count.get(family, 0) + 1
check("document.fonts holds the 32 bundled faces", len(faces) == 32, len(faces))
check("the 28 Inter and 4 Outfit faces report loaded", count == {"Inter": 28, "Outfit": 4},
      [f for f in faces if f[2] != "loaded"] or count)
check("the page's text is set in the bundled faces", window.run(
    "return document.fonts.check('400 1em Inter') && document.fonts.check('600 1em Inter')"
    " && document.fonts.check('700 1em Outfit')"))

# A right click shows no system menu, on an empty view or in a text field: the page cancels the
# event, and no menu appears on the screen below and to the right of the pointer. The clicks are
# made away from the middle of the window, where the faded loader still stands, and a menu (at
# least 150 x 100 pixels) is told from the odd repainted pixel by its size.
MENU_PIXELS = 150 * 100
window.run("""
    window.__contextmenus = [];
    window.addEventListener('contextmenu', (e) => window.__contextmenus.push(e.defaultPrevented));
    const field = document.createElement('input');
    field.id = 'e2e-field';
    field.style.cssText = 'position:fixed; left:1000px; top:150px; width:200px';
    document.body.append(field);
    return true;""")
scratch = tempfile.mkdtemp(dir=os.environ["MQ_SCRATCH"])
origin = window.run("return [window.screenX, window.screenY]")



def settled_picture(path, region, tries=10):
    """A picture of the screen once the region has stopped changing: a frame still being painted
    (the loader fading, a tab drawn) would otherwise pass for a menu."""
    root_picture(path)
    for _ in range(tries):
        time.sleep(0.3)
        again = path + ".again.png"
        root_picture(again)
        if pictures_differ(path, again, region) == 0:
            break
        shutil.move(again, path)


MENUS_SEEN = "return window.__contextmenus.length;"
for place, (x, y) in [("an empty view", (1000, 400)), ("a text field", (1010, 160))]:
    before, after = os.path.join(scratch, "before.png"), os.path.join(scratch, "after.png")
    settled_picture(before, (300, 250, origin[0] + x, origin[1] + y + 20))
    menus = window.run(MENUS_SEEN)
    x_click(origin[0] + x, origin[1] + y, button=3)
    # A system menu would open once the page has had the event and left it alone: the picture is
    # taken a second after that, once the region holds still.
    wait_for(lambda: window.run(MENUS_SEEN) > menus, 10)
    time.sleep(1.0)
    settled_picture(after, (300, 250, origin[0] + x, origin[1] + y + 20))
    x_escape()
    changed = pictures_differ(before, after, (300, 250, origin[0] + x, origin[1] + y + 20))
    if changed >= MENU_PIXELS:
        for picture in (before, after):
            shutil.copy(picture, os.path.join(os.environ["MQ_BUILD"], "page-right-click-" + os.path.basename(picture)))
    check(f"a right click on {place} shows no system menu", changed < MENU_PIXELS, f"{changed} pixels changed")
check("the page cancelled both right clicks", window.run("return window.__contextmenus") == [True, True],
      window.run("return window.__contextmenus"))
window.run("document.getElementById('e2e-field').remove(); return true;")

# About opens, and Escape closes it.
window.click("#btn-about")
check("About opens", wait_for(lambda: window.run(ABOUT_SHOWN), 5))
texts = window.run("return [document.getElementById('about-tagline').textContent,"
                   " document.getElementById('about-version').textContent]")
check("About shows the tagline and Version 1.0",
      texts == ["A patient, eye-level review of pictures that look alike", "Version 1.0"], texts)
window.wait_until_settled()
window.screenshot("page-about-dark.png")
press(window, ESCAPE)
check("Escape closes About", wait_for(lambda: not window.run(ABOUT_SHOWN), 5))

# The chooser stand-in of the test build answers what the file says, read at each call.
CHOOSE = """
    const done = arguments[arguments.length - 1];
    window.__MARLOWQUINT__.dialog.open({ directory: true, multiple: arguments[0] })
      .then((v) => done({ ok: v }), (e) => done({ err: e }));"""
for answer, multiple in [(None, False), ("/home/u/Pictures", False), (["/a", "/b c"], True)]:
    set_chooser_answer(answer)
    r = window.run_async(CHOOSE, multiple)
    check(f"the chooser stand-in answers {answer!r}", r == {"ok": answer}, r)
with open(os.environ["MQ_TEST_CHOOSER"], "w") as f:
    f.write("{not json")
r = window.run_async(CHOOSE, False)
check("an unreadable chooser answer counts as cancelled", r == {"ok": None}, r)

# The theme switch turns the light theme on, and it survives a relaunch.
window.screenshot("page-dark.png")
check("the dark theme is the default", window.run(THEME) is None, window.run(THEME))
window.click("#theme-switch")
check("the switch turns the light theme on", wait_for(lambda: window.run(THEME) == "light", 5))
check("the choice is stored", window.run("return localStorage.getItem('sc_theme')") == "light")
# The web view writes local storage to disk a moment later; closing at once may lose the write
# (the host does not wait for it), which is not what this test is about.
wait_for_stored("sc_theme", "light")
status = window.close()
check("the window closes", status == "0", status)

window = Window()
window.wait_until_loaded()
check("the light theme survives a relaunch", window.run(THEME) == "light", window.run(THEME))
background = window.run("return getComputedStyle(document.body).backgroundColor")
check("the light page background is drawn", background == "rgb(249, 250, 251)", background)
window.wait_until_settled()
window.screenshot("page-light.png")
window.click("#btn-about")
wait_for(lambda: window.run(ABOUT_SHOWN), 5)
window.wait_until_settled()
window.screenshot("page-about-light.png")
press(window, ESCAPE)
wait_for(lambda: not window.run(ABOUT_SHOWN), 5)
window.click("#theme-switch")
check("a second click returns to the dark theme", wait_for(lambda: window.run(THEME) is None, 5))
window.close()

finish("page shell")
