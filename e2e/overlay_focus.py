"""Keyboard focus in the real window stays inside what is open on top: Tab and Shift+Tab pressed many
times in the large preview over Results never reach the page behind, Space there marks no photo, and
closing the preview gives focus back to its button; Enter on an arrow of the preview until it is used
up hands the focus to the other arrow, from where Tab and Escape still work; a confirmation takes
focus on Cancel, keeps it inside, and Enter there cancels and gives focus back to the toolbar button;
the context menu takes focus on its first item, Down, Up, Home and End move between its items, and
Escape closes it. Saves a picture of the preview after the key presses."""
import os

from harness import SCRATCH, Window, check, finish, present, wait_for, wait_for_driver, x_click
from page_queries import FIRST_CARD, FOCUSED, INSIDE, SHOWN, THUMBNAILS_LOADED
from photos import make_planted_folder

TAB, SHIFT, SPACE, ENTER, ESCAPE = "\ue004", "\ue008", "\ue00d", "\ue007", "\ue00c"
HOME, END, UP, DOWN = "\ue011", "\ue010", "\ue013", "\ue015"
SCAN = {"similarityNeeded": True, "similarityThreshold": 9, "scanType": "system_scan", "scanMode": "similar"}
# Marked photos among the shown slots.
MARKED = """return [...document.querySelectorAll('#results-list .thumbnail-card')]
    .filter((s) => s.style.display !== 'none' && s.closest('.duplicate-group').style.display !== 'none')
    .filter((s) => s.querySelector('.thumbnail').classList.contains('selected')).length;"""


def press(window, key, shift=False):
    strokes = [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
    if shift:
        strokes = [{"type": "keyDown", "value": SHIFT}, *strokes, {"type": "keyUp", "value": SHIFT}]
    window.post("/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": strokes}]})


def walk(window, overlay, presses):
    """Presses Tab (Shift+Tab for a True in `presses`); answers where focus was after each press and
    whether it was inside `overlay`."""
    seen = []
    for shift in presses:
        press(window, TAB, shift)
        seen.append((window.run(FOCUSED), window.run(INSIDE, overlay)))
    return seen


def marked(window):
    return window.run(MARKED), window.run("return document.getElementById('selection-count').textContent")


folder = os.path.join(SCRATCH, "photos")
make_planted_folder(folder)
before = sorted(os.listdir(folder))

wait_for_driver()
window = Window()
window.wait_until_loaded()
window.wait_until_settled()
window.call("scan_folders", {"folders": [folder]})
window.call("compute_hashes", SCAN)
window.click('.nav-item[data-tab="results"]')
check("Results opens on the planted groups", wait_for(lambda: window.run(THUMBNAILS_LOADED), 15))

# The large preview, opened from a thumbnail's preview button.
present("a preview button is shown", window.run(f"const b = document.querySelector(\"{FIRST_CARD} .preview-btn\");"
                                             " if (b) b.dataset.e2eOrigin = 'yes'; return !!b;"))
window.click("[data-e2e-origin]")
check("the preview opens", wait_for(lambda: window.run(SHOWN, "preview-lightbox"), 5))
check("and takes focus", wait_for(lambda: window.run(INSIDE, "preview-lightbox"), 5), window.run(FOCUSED))
seen = walk(window, "preview-lightbox", [False] * 12 + [True] * 4 + [False])
check("17 presses of Tab and Shift+Tab never leave the preview", all(inside for _, inside in seen), seen)
window.screenshot("overlay-focus-preview.png")
press(window, SPACE)
# A mark shows only once the store has answered it: the count is read when no answer is awaited.
check("Space there marks no photo", window.wait_until_idle() and marked(window) == (0, "0"), marked(window))
if window.run(SHOWN, "preview-lightbox"):
    press(window, ESCAPE)
check("Escape still closes the preview", wait_for(lambda: not window.run(SHOWN, "preview-lightbox"), 5))
check("focus goes back to the preview button", wait_for(lambda: window.run(
    "return document.activeElement?.dataset?.e2eOrigin === 'yes'"), 5), window.run(FOCUSED))

# The preview's arrows used up with Enter: focus goes to the other arrow, and the keys go on working.
FILENAME = "return document.getElementById('lightbox-filename').textContent;"
window.click("[data-e2e-origin]")
check("the preview opens again", wait_for(lambda: window.run(FOCUSED) == "lightbox-close", 5), window.run(FOCUSED))
first = window.run(FILENAME)
press(window, TAB)
check("Tab from close passes over the disabled Previous to Next", window.run(FOCUSED) == "lightbox-next",
      window.run(FOCUSED))
press(window, ENTER)
check("Enter on Next shows the group's last photo", wait_for(lambda: window.run(FILENAME) not in ("", first), 5),
      window.run(FILENAME))
check("Next is used up and the focus is on Previous", window.run(
    "return document.getElementById('lightbox-next').disabled") and window.run(FOCUSED) == "lightbox-prev",
      window.run(FOCUSED))
press(window, ENTER)
check("Enter there steps back", wait_for(lambda: window.run(FILENAME) == first, 5), window.run(FILENAME))
check("and the focus is on Next again", window.run(FOCUSED) == "lightbox-next", window.run(FOCUSED))
seen = walk(window, "preview-lightbox", [False, True])
check("Tab and Shift+Tab go on from there inside the preview", seen == [("lightbox-close", True), ("lightbox-next", True)],
      seen)
press(window, ESCAPE)
check("Escape closes the preview", wait_for(lambda: not window.run(SHOWN, "preview-lightbox"), 5))
check("and focus goes back to the preview button", wait_for(lambda: window.run(
    "return document.activeElement?.dataset?.e2eOrigin === 'yes'"), 5), window.run(FOCUSED))

# A confirmation: Cancel takes focus, Tab stays inside, Enter cancels.
window.click(f"{FIRST_CARD} .thumbnail-checkbox")
check("one photo marked", wait_for(lambda: marked(window) == (1, "1"), 5), marked(window))
window.click("#btn-recycle-selected")
check("the confirmation opens", wait_for(lambda: window.run(SHOWN, "action-modal"), 5))
check("with focus on Cancel", wait_for(lambda: window.run(FOCUSED) == "btn-action-no", 5), window.run(FOCUSED))
seen = walk(window, "action-modal", [False] * 5 + [True])
check("Tab and Shift+Tab go between its two buttons only",
      seen == [("btn-action-yes", True), ("btn-action-no", True)] * 3, seen)
press(window, ENTER)
check("Enter on Cancel closes it", wait_for(lambda: not window.run(SHOWN, "action-modal"), 5))
check("focus goes back to the toolbar button",
      wait_for(lambda: window.run(FOCUSED) == "btn-recycle-selected", 5), window.run(FOCUSED))
check("nothing was moved", sorted(os.listdir(folder)) == before and marked(window) == (1, "1"))

# The context menu, opened by a real right click.
rect = present("a thumbnail is shown", window.run(
    f"const b = document.querySelector(\"{FIRST_CARD} .thumbnail\"); if (!b) return null;"
    " const r = b.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2, window.screenX, window.screenY];"))
x_click(rect[0] + rect[2], rect[1] + rect[3], button=3)
check("a right click opens the menu", wait_for(lambda: window.run(SHOWN, "custom-context-menu"), 5))
check("with focus on its first item", wait_for(lambda: window.run(FOCUSED) == "menu-open", 5), window.run(FOCUSED))
seen = walk(window, "custom-context-menu", [False] * 4)
check("Tab goes round its items", seen == [("menu-reveal", True), ("menu-delete", True), ("menu-open", True),
                                           ("menu-reveal", True)], seen)
seen = []
for key in (DOWN, DOWN, DOWN, UP, UP, END, HOME, UP):
    press(window, key)
    seen.append(window.run(FOCUSED))
check("Down and Up wrap round its items, Home and End go to the ends", seen == [
    "menu-delete", "menu-open", "menu-reveal", "menu-open", "menu-delete", "menu-delete", "menu-open", "menu-delete"],
      seen)
press(window, ESCAPE)
check("Escape closes it", wait_for(lambda: not window.run(SHOWN, "custom-context-menu"), 5))
check("and leaves no part of the page inert", window.run("return document.querySelectorAll('[inert]').length") == 0)
window.close()

finish("overlay focus")
