"""Real pointer input on what opens over the page. A double click whose first click opens an overlay
never answers it with its second: the context menu's "Move to Trash" item double-clicked where the
confirmation's own "Move to Trash" button will be drawn leaves the confirmation open and the photo
on disk, and a deliberate click after the double-click interval then confirms it; a double click on
a photo's preview button leaves the large preview open, and one on the About button leaves About
open. Only a press and a release both on the backdrop close About or the preview: a press on
About's text or on the preview's file name released over the backdrop leaves it open. A click on the
backdrop of a confirmation leaves the focus on its button, where a real Enter then acts. Every input
goes through the X server's test extension, as the user's does."""
import os
import time

from harness import (SCRATCH, Window, check, finish, mq, need, present, wait_for, wait_for_driver, x_click,
                     x_double_click, x_key, x_move, x_press, x_release)
from page_queries import FIRST_CARD, FOCUSED, SHOWN, THUMBNAILS_LOADED
from photos import make_planted_folder

RETURN = 0xFF0D
TRASH = os.path.join(os.environ["XDG_DATA_HOME"], "Trash")
# Longer than any double-click interval, so that the next click is a click of its own.
PAUSE = 1.2

# [left, top, right, bottom] of the element with the given id (or the first match of a selector)
# in the window, and the window's position on the screen.
RECT = """const e = document.getElementById(arguments[0]) ?? document.querySelector(arguments[0]);
    if (!e) return null;
    const r = e.getBoundingClientRect();
    return [r.left, r.top, r.right, r.bottom];"""
ORIGIN = "return [window.screenX, window.screenY];"
# The id (or class) of what the window draws at a point of the window, inert parts included.
HIT = """const inert = [...document.querySelectorAll('[inert]')];
    for (const n of inert) n.inert = false;
    const hit = document.elementFromPoint(arguments[0], arguments[1]);
    for (const n of inert) n.inert = true;
    return hit ? (hit.id || hit.className) : null;"""
# The shown thumbnail boxes: [path, left, top, right, bottom] each.
THUMBS = """return [...document.querySelectorAll("#results-list .duplicate-group:not([style*='none']) .thumbnail-card")]
    .filter((s) => s.style.display !== 'none')
    .map((s) => { const r = s.querySelector('.thumbnail').getBoundingClientRect();
                  return [s.dataset.path, r.left, r.top, r.right, r.bottom]; });"""
# WebKit does not always send a scroll event for an offset set from script; the list redraws on it.
SCROLL = """const v = document.getElementById('results-virtualizer');
    v.scrollTop = arguments[0];
    v.dispatchEvent(new Event('scroll'));
    return [v.scrollTop, v.scrollHeight - v.clientHeight];"""
# Where the window's presses land from now on, as the page sees them: pointerdown comes before the
# mouse events that the page answers (and may swallow), and reaches this listener all the same.
LOG_PRESSES = """window.e2ePresses = [];
    if (!window.e2ePressLog) {
      window.e2ePressLog = true;
      window.addEventListener('pointerdown', (e) => window.e2ePresses.push(e.target.id || e.target.className), true);
    }
    return true;"""
PRESSES = "return window.e2ePresses;"
# Chooses a thumbnail size in the Results header, as the user does.
SIZE = """const s = document.getElementById('thumbnail-size');
    s.value = arguments[0]; s.dispatchEvent(new Event('change', { bubbles: true })); return true;"""
IMAGE_SHOWN = """const i = document.getElementById('lightbox-image');
    return i.complete && i.naturalWidth > 0 && getComputedStyle(i).opacity === '1';"""


def trashed():
    files = os.path.join(TRASH, "files")
    return sorted(os.listdir(files)) if os.path.isdir(files) else []


def shown(window, element_id):
    return window.run(SHOWN, element_id)


def rect_of(window, element):
    return present(f"{element} is on the page", window.run(RECT, element))


def centre(rect):
    return (rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2


def to_screen(window, x, y):
    ox, oy = window.run(ORIGIN)
    return ox + x, oy + y


def real_click_at(window, x, y, button=1):
    x_click(*to_screen(window, x, y), button=button)


def double_click_and_drag(window, label, opener, opener_id, overlay, inside, ready=lambda: True):
    """A double click on `opener` leaves `overlay` shown, its second press landing on the backdrop; a
    press on `inside` released over the backdrop leaves it open; a press and release on the backdrop
    close it. Reopens it (as a click does) after a failed check, so that the next ones still run."""
    def reopen_if_closed():
        if not shown(window, overlay):
            window.click(opener)
            wait_for(ready, 10)

    x, y = centre(rect_of(window, opener))
    window.run(LOG_PRESSES)
    x_double_click(*to_screen(window, x, y))
    check(f"a double click on the button of {label} leaves it shown", wait_for(lambda: shown(window, overlay), 5))
    check(f"its first press lands on the button, its second on the backdrop of {label}",
          wait_for(lambda: len(window.run(PRESSES)) >= 2, 5) and window.run(PRESSES) == [opener_id, overlay],
          window.run(PRESSES))
    time.sleep(PAUSE)
    check(f"{label} is still open after the double click", shown(window, overlay))
    reopen_if_closed()
    check(f"{label} is ready", wait_for(ready, 10))
    point = need(f"{label} has a backdrop to release on", backdrop_point(window, overlay))
    seen = window.inputs()
    drag(window, centre(rect_of(window, inside)), point)
    check(f"a press on {inside} released over the backdrop leaves {label} open",
          window.after_input(seen) and shown(window, overlay))
    reopen_if_closed()
    time.sleep(PAUSE)
    real_click_at(window, *point)
    check(f"a press and release on the backdrop close {label}", wait_for(lambda: not shown(window, overlay), 5))
    time.sleep(PAUSE)


def drag(window, start, end):
    """A real press at window point `start`, moved by way of the midpoint to `end` and released there."""
    x_press(*to_screen(window, *start))
    time.sleep(0.1)
    x_move(*to_screen(window, (start[0] + end[0]) / 2, (start[1] + end[1]) / 2))
    time.sleep(0.1)
    x_move(*to_screen(window, *end))
    time.sleep(0.2)
    x_release()


def real_click(window, element_id):
    real_click_at(window, *centre(rect_of(window, element_id)))


def backdrop_point(window, overlay_id):
    """A point of the window where the overlay itself (not its content) is drawn."""
    w, h = window.run("return [window.innerWidth, window.innerHeight];")
    for fx, fy in [(0.06, 0.5), (0.94, 0.5), (0.5, 0.12), (0.5, 0.94), (0.06, 0.2), (0.94, 0.8), (0.3, 0.5)]:
        x, y = w * fx, h * fy
        if window.run(HIT, x, y) == overlay_id:
            return x, y
    return None


def inset(rect, m):
    return [rect[0] + m, rect[1] + m, rect[2] - m, rect[3] - m]


def overlap(a, b):
    r = [max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3])]
    return r if r[0] < r[2] and r[1] < r[3] else None


def plan_right_click(window, item, button):
    """A photo and a point on it to right-click, and the point to double-click, such that the menu
    opened there draws its Move to Trash item over where the confirmation draws its confirm button.
    `item` is the item's rectangle relative to the menu's corner (the right-click point), `button` the
    button's rectangle in the window. Scrolls the list until a photo lies right; None when none does."""
    m = 6
    item, button = inset(item, m), inset(button, m)
    # Right-click points from which some point of the item lies on the button.
    spots = [button[0] - item[2], button[1] - item[3], button[2] - item[0], button[3] - item[1]]
    top, most = window.run(SCROLL, 0)
    for scroll in range(0, int(most) + 40, 40):
        window.run(SCROLL, min(scroll, most))
        window.wait_until_list_drawn()
        for path, *box in window.run(THUMBS):
            spot = overlap(inset(box, m), spots)
            if not spot:
                continue
            px, py = centre(spot)
            place = overlap([px + item[0], py + item[1], px + item[2], py + item[3]], button)
            return path, (px, py), centre(place)
    return None


folder = os.path.join(SCRATCH, "photos")
make_planted_folder(folder)
mq("scan_folders", {"folders": [folder]})
mq("compute_hashes", {"similarityNeeded": True, "similarityThreshold": 9, "scanType": "system_scan", "scanMode": "similar"})
before = sorted(os.listdir(folder))

wait_for_driver()
window = Window()
window.wait_until_loaded()
window.wait_until_settled()
window.click('.nav-item[data-tab="results"]')
check("Results shows the planted groups", wait_for(lambda: window.run(THUMBNAILS_LOADED), 15))
# The largest thumbnails, so that a photo reaches the middle of the window where the dialogs are.
window.run(SIZE, "300")
check("at the largest size", wait_for(lambda: window.run(THUMBNAILS_LOADED) and window.run(THUMBS)[0][3]
                                      - window.run(THUMBS)[0][1] >= 290, 10), window.run(THUMBS)[:1])
window.wait_until_list_drawn()

# --- 1. The context menu's Move to Trash double-clicked where the confirmation's button appears.
# Where the item lies in its menu, and where the confirmation draws its button: both measured on a
# photo's own menu and confirmation, opened by single real clicks and cancelled.
first_path, *first_box = present("a photo is shown", window.run(THUMBS))[0]
real_click_at(window, *centre(first_box), button=3)
check("a right click opens the menu", wait_for(lambda: shown(window, "custom-context-menu"), 5))
menu = rect_of(window, "custom-context-menu")
item = [a - b for a, b in zip(rect_of(window, "menu-delete"), [menu[0], menu[1], menu[0], menu[1]])]
real_click(window, "menu-delete")
check("its Move to Trash asks first", wait_for(lambda: shown(window, "action-modal"), 5))
button = rect_of(window, "btn-action-yes")
check("with a Move to Trash button", window.run("return document.getElementById('btn-action-yes').textContent")
      == "Move to Trash")
real_click(window, "btn-action-no")
check("Cancel closes it", wait_for(lambda: not shown(window, "action-modal"), 5))
time.sleep(PAUSE)

plan = plan_right_click(window, item, button)
path, spot, target = need("a photo lies where its menu's Move to Trash covers the confirm button", plan,
                          (item, button, window.run(THUMBS), window.run(SCROLL, 0),
                           window.run("return [innerWidth, innerHeight]")))
real_click_at(window, *spot, button=3)
check("the right click opens the menu there", wait_for(lambda: shown(window, "custom-context-menu"), 5))
check("Move to Trash is drawn at the point to double-click", window.run(HIT, *target) == "menu-delete",
      window.run(HIT, *target))
window.run(LOG_PRESSES)
x_double_click(*to_screen(window, *target))
check("the double click leaves the confirmation shown", wait_for(lambda: shown(window, "action-modal"), 5))
check("its first press lands on the item, its second on the confirmation's Move to Trash",
      wait_for(lambda: len(window.run(PRESSES)) >= 2, 5) and window.run(PRESSES) == ["menu-delete", "btn-action-yes"],
      window.run(PRESSES))
time.sleep(PAUSE)
check("the confirmation is still open after the double click", shown(window, "action-modal"))
check("the photo is still on disk and the Trash is empty",
      os.path.exists(path) and sorted(os.listdir(folder)) == before and trashed() == [], (path, trashed()))
check("the focus is still on Cancel", window.run(FOCUSED) == "btn-action-no", window.run(FOCUSED))
x_click(*to_screen(window, *target))
check("a deliberate click after the interval confirms it", wait_for(lambda: not shown(window, "action-modal"), 5))
check("and the photo goes to the Trash", wait_for(lambda: trashed() == [os.path.basename(path)], 10),
      (trashed(), path))
# The page takes the photo out of the list and refreshes its counts once the Trash has answered; a
# click before that may mark the photo that is going, and the toolbar takes no action until then.
check("the list lets the photo go", wait_for(lambda: path not in [t[0] for t in window.run(THUMBS)], 10)
      and window.wait_until_idle(), window.run(THUMBS))
time.sleep(PAUSE)

# --- 5. A click on the backdrop of a confirmation leaves the focus on its Cancel button.
window.run(SCROLL, 0)
window.wait_until_list_drawn()
window.click(f"{FIRST_CARD} .thumbnail-checkbox")
check("a photo is marked", wait_for(lambda: window.run(
    "return document.getElementById('selection-count').textContent") == "1", 5))
kept = sorted(os.listdir(folder))
real_click(window, "btn-recycle-selected")
check("the toolbar's Trash asks first", wait_for(lambda: shown(window, "action-modal"), 5))
check("with the focus on Cancel", wait_for(lambda: window.run(FOCUSED) == "btn-action-no", 5), window.run(FOCUSED))
time.sleep(PAUSE)
point = need("the confirmation has a backdrop to click", backdrop_point(window, "action-modal"))
seen = window.inputs()
real_click_at(window, *point)
check("a click on its backdrop leaves it open", window.after_input(seen) and shown(window, "action-modal"))
check("and the focus on Cancel", window.run(FOCUSED) == "btn-action-no", window.run(FOCUSED))
x_key(RETURN)
check("a real Enter then cancels", wait_for(lambda: not shown(window, "action-modal"), 5))
check("nothing more went to the Trash", sorted(os.listdir(folder)) == kept and len(trashed()) == 1, trashed())
if shown(window, "action-modal"):
    window.click("#btn-action-no")
time.sleep(PAUSE)

# --- 2 and 4 for the preview, opened by a photo's preview button. A press on the picture itself
# begins a drag of the picture, which ends in no click at all: the press inside is on its file name.
# The smallest thumbnails, and the preview button farthest from the middle of the window: left of
# where the picture will be drawn, so that the second click lands on the backdrop even when the
# picture arrives before it.
window.run(SIZE, "96")
check("at the smallest size", wait_for(lambda: window.run(THUMBNAILS_LOADED) and window.run(THUMBS)[0][3]
                                       - window.run(THUMBS)[0][1] <= 100, 10), window.run(THUMBS)[:1])
window.wait_until_list_drawn()
present("a preview button is shown", window.run("""const w = innerWidth / 2;
    const [far] = [...document.querySelectorAll("#results-list .duplicate-group:not([style*='none']) .thumbnail-card")]
      .filter((s) => s.style.display !== 'none').map((s) => s.querySelector('.preview-btn'))
      .sort((a, b) => { const d = (n) => { const r = n.getBoundingClientRect(); return Math.abs(r.x + r.width / 2 - w); };
                        return d(b) - d(a); });
    if (!far) return false;
    far.dataset.e2eFar = 'yes';
    return true;"""))
preview_button = "[data-e2e-far]"
double_click_and_drag(window, "the preview", preview_button, "preview-btn", "preview-lightbox", "lightbox-filename",
                      lambda: window.run(IMAGE_SHOWN))
# --- 3 and 4 for About: its text is the press inside.
double_click_and_drag(window, "About", "#btn-about", "btn-about", "about-modal", "about-tagline")
check("nothing is left inert", window.run("return document.querySelectorAll('[inert]').length") == 0)

window.close()
finish("overlay clicks")
