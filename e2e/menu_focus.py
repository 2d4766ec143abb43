"""Where the focus goes after a photo's own menu, opened by a real right click on its picture, and
after the empty-folder cleaner's last question, with real pointer and key input. Escape on the menu,
a click beside it, and Cancel on its Move to Trash leave the focus on the photo's checkbox; a Move to
Trash confirmed by Tab and Enter or by a click leaves it on the nearest photo still listed: the one
before it in its group when it was the last, else the first of the next group. "No, I'm Done" on the
cleaner's question leaves it on a control of the cleaner. Each time the focused control is drawn on
screen, and the next Tab stays in the view."""
import os
import shutil
import time

from harness import SCRATCH, Window, check, finish, mq, set_chooser_answer, wait_for, wait_for_driver
from menu_input import ESCAPE, RETURN, TAB, click_element, press_key, right_click_photo
from page_queries import FOCUSED, SHOWN, THUMBNAILS_LOADED
from photos import make_planted_folder

SCAN = {"similarityNeeded": True, "similarityThreshold": 9, "scanType": "system_scan", "scanMode": "similar"}
# Longer than a double-click interval, so that each click counts on its own.
PAUSE = 0.6

# The shown groups, in list order, as the paths of their shown photos.
GROUPS = """return [...document.querySelectorAll('#results-list .duplicate-group')]
    .filter((card) => card.style.display !== 'none')
    .map((card) => [...card.querySelectorAll('.thumbnail-card')]
      .filter((slot) => slot.style.display !== 'none').map((slot) => slot.dataset.path));"""
# Where the focus is: the view it is in, the photo whose checkbox has it (on a shown slot), whether
# the window draws it where it stands, and whether it is enabled.
FOCUS_PLACE = """const a = document.activeElement;
    if (!a || a === document.body) return null;
    const slot = a.closest('#results-list .thumbnail-card');
    const shown = !!slot && slot.style.display !== 'none' && slot.closest('.duplicate-group').style.display !== 'none';
    const r = a.getBoundingClientRect();
    const hit = r.width > 0 && r.height > 0 ? document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2) : null;
    const view = a.closest('.view-pane');
    return { id: a.id || a.className, view: view ? view.id : null,
      photo: shown && a.classList.contains('thumbnail-checkbox') ? slot.dataset.path : null,
      seen: !!hit && (hit === a || a.contains(hit)), enabled: !a.disabled };"""
MENU_HAS_FOCUS = "return document.getElementById('custom-context-menu').contains(document.activeElement);"
INERT = "return document.querySelectorAll('[inert]').length;"


def shown(window, element_id):
    return window.run(SHOWN, element_id)


def focused(window):
    return window.run(FOCUSED)


def place(window):
    return window.run(FOCUS_PLACE)


def open_menu(window, label, path):
    """A real right click on the photo's picture; waits for its menu to be shown with the focus in it."""
    check(f"{label}: the photo is drawn to right-click", right_click_photo(window, path), path)
    opened = wait_for(lambda: shown(window, "custom-context-menu") and window.run(MENU_HAS_FOCUS), 5)
    check(f"{label}: the right click opens its menu, the focus in it", opened, focused(window))
    return opened


def ask_trash(window, label):
    """A real click on the menu's Move to Trash; waits for the confirmation with the focus on Cancel."""
    check(f"{label}: Move to Trash is drawn", click_element(window, "menu-delete"))
    asked = wait_for(lambda: shown(window, "action-modal") and focused(window) == "btn-action-no", 5)
    check(f"{label}: Move to Trash asks first, on Cancel", asked, focused(window))
    return asked


def lands_on(window, label, view, photo=None):
    """The focus rests on a control drawn on screen in `view` (on `photo`'s checkbox when given), and
    the next real Tab keeps it in the view."""
    def settled():
        at = place(window)
        return at if at and at["view"] == view and (photo is None or at["photo"] == photo) and at["seen"] else None
    at = wait_for(settled, 5) or place(window)
    what = f"the checkbox of {os.path.basename(photo)}" if photo else f"a control of {view}"
    check(f"{label}: the focus is on {what}, drawn on screen and enabled",
          bool(at) and at["view"] == view and (photo is None or at["photo"] == photo) and at["seen"] and at["enabled"],
          at)
    press_key(TAB)
    at = wait_for(lambda: place(window), 2)
    check(f"{label}: the next Tab stays in the view", bool(at) and at["view"] == view, (at, focused(window)))
    check(f"{label}: nothing is left inert", window.run(INERT) == 0, window.run(INERT))
    time.sleep(PAUSE)


def listed(window, path):
    return any(path in group for group in window.run(GROUPS) or [])


def group_of(window, size):
    return next((group for group in window.run(GROUPS) or [] if len(group) == size), None)


folder = os.path.join(SCRATCH, "photos")
make_planted_folder(folder)
# A third photo in one group, so that a group outlives the Trash of one of its photos.
shutil.copyfile(os.path.join(folder, "forest.jpg"), os.path.join(folder, "forest copy.jpg"))
mq("scan_folders", {"folders": [folder]})
mq("compute_hashes", SCAN)

wait_for_driver()
window = Window()
window.wait_until_loaded()
window.wait_until_settled()
window.click('.nav-item[data-tab="results"]')
check("Results opens on the planted groups, one of three photos",
      wait_for(lambda: window.run(THUMBNAILS_LOADED) and group_of(window, 3), 15), window.run(GROUPS))
groups = window.run(GROUPS) or [[None]]
first = groups[0][0]

# --- The menu closed without acting: back on the photo's checkbox.
if open_menu(window, "Escape", first):
    press_key(ESCAPE)
    check("Escape: the menu closes", wait_for(lambda: not shown(window, "custom-context-menu"), 5))
lands_on(window, "Escape", "results-view", first)

if open_menu(window, "a click beside the menu", first):
    # The group's photo count: plain text, clear of the menu, which opens below and right of the press.
    check("a click beside the menu: the group's heading is drawn", click_element(
        window, "#results-list .duplicate-group:not([style*='none']) .group-badge"))
    check("a click beside the menu: the menu closes", wait_for(lambda: not shown(window, "custom-context-menu"), 5))
lands_on(window, "a click beside the menu", "results-view", first)

for how in ["click", "Enter"]:
    label = f"Cancel by {how}"
    if open_menu(window, label, first) and ask_trash(window, label):
        if how == "click":
            check(f"{label}: Cancel is drawn", click_element(window, "btn-action-no"))
        else:
            press_key(RETURN)
        check(f"{label}: the confirmation closes", wait_for(lambda: not shown(window, "action-modal"), 5))
    check(f"{label}: the photo stays", os.path.exists(first) and listed(window, first))
    lands_on(window, label, "results-view", first)

# --- Move to Trash of the last photo of the group of three, confirmed by Tab and Enter: the photo
# before it in the group.
triple = group_of(window, 3) or [None, None, None]
target, expected = triple[2], triple[1]
if target and open_menu(window, "Trash by keys", target) and ask_trash(window, "Trash by keys"):
    press_key(TAB)
    check("Trash by keys: Tab goes to Move to Trash", wait_for(lambda: focused(window) == "btn-action-yes", 3),
          focused(window))
    press_key(RETURN)
    check("Trash by keys: the photo leaves the disk and the list",
          wait_for(lambda: target and not os.path.exists(target) and not listed(window, target), 15), target)
lands_on(window, "Trash by keys", "results-view", expected)

# --- Move to Trash of a photo of a pair, confirmed by a click: its group goes with it, and the first
# photo of the next group takes the focus.
groups = window.run(GROUPS) or []
at = next((i for i, group in enumerate(groups[:-1]) if len(group) == 2), None)
target, expected = (groups[at][0], groups[at + 1][0]) if at is not None else (None, None)
check("a pair with a group after it is listed", target is not None, groups)
if target and open_menu(window, "Trash by click", target) and ask_trash(window, "Trash by click"):
    check("Trash by click: its Move to Trash is drawn", click_element(window, "btn-action-yes"))
    check("Trash by click: the photo leaves the disk and the list",
          wait_for(lambda: not os.path.exists(target) and not listed(window, target), 15), target)
lands_on(window, "Trash by click", "results-view", expected)

# --- The empty-folder cleaner: Delete Selected, Delete Folders, OK, then "No, I'm Done", once with
# folders left on its list and once with none.
tree = os.path.join(SCRATCH, "tree")
for name in ["one", "two", "three"]:
    os.makedirs(os.path.join(tree, name, "empty"))
set_chooser_answer([tree])
window.click('.nav-item[data-tab="empty-cleaner"]')
window.click("#btn-empty-browse")
check("the cleaner lists the folder", wait_for(lambda: shown(window, "btn-scan-empty"), 5))
window.click("#btn-scan-empty")
check("the cleaner finds the three empty folders", wait_for(lambda: shown(window, "empty-cleaner-results") and window.run(
    "return document.querySelectorAll('#empty-folder-list .empty-folder-item').length") == 3, 20))
time.sleep(PAUSE)


def delete_and_decline(label, pick, screen):
    check(f"{label}: the folders are ticked", click_element(window, pick) and wait_for(
        lambda: not window.run("return document.getElementById('btn-delete-empty').disabled"), 5))
    # Each button, the dialog its click opens, how long that may take, and what that dialog shows.
    for button, name, opens, seconds, meaning in (
            ("btn-delete-empty", "Delete Selected", "delete-empty-modal", 5, "the deletion asks first"),
            ("btn-delete-empty-yes", "Delete Folders", "notify-modal", 20, "the deletion is reported"),
            ("btn-notify-ok", "OK", "rescan-empty-modal", 5, "the search for emptied parents is offered")):
        time.sleep(PAUSE)
        check(f"{label}: {name} is drawn", click_element(window, button))
        if not wait_for(lambda: shown(window, opens), seconds):
            check(f"{label}: {meaning}", False)
            return
    time.sleep(PAUSE)
    check(f"{label}: No, I'm Done is drawn", click_element(window, "btn-rescan-empty-no"))
    check(f"{label}: the question closes on the {screen} screen",
          wait_for(lambda: not shown(window, "rescan-empty-modal") and shown(window, screen), 5))
    lands_on(window, label, "empty-cleaner-view")


delete_and_decline("No, I'm Done with folders left", "#empty-folder-list .empty-folder-item", "empty-cleaner-results")
delete_and_decline("No, I'm Done with none left", "btn-empty-select-all", "empty-cleaner-selection")

window.close()
finish("menu focus")
