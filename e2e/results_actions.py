"""Marking, file actions and the large preview in the real window: "Keep Largest" marks one photo
in each group of a scan of drawn photos with planted copies; the marked photos go to the Trash
(the scratch XDG_DATA_HOME) after confirmation, and on a fresh scan into a folder chosen through
the test chooser; the preview opens, steps with the arrow keys and closes with Escape; both actions
are in the history. Saves pictures of the marks, the confirmation and the preview under build/."""
import os
import urllib.parse

from harness import SCRATCH, Window, check, finish, mq, present, set_chooser_answer, wait_for, wait_for_driver, x_click
from photos import make_planted_folder

TRASH = os.path.join(os.environ["XDG_DATA_HOME"], "Trash")


def files_in(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def trashed_paths():
    info = os.path.join(TRASH, "info")
    out = []
    for name in files_in(info):
        for line in open(os.path.join(info, name)):
            if line.startswith("Path="):
                out.append(urllib.parse.unquote(line[5:].strip()))
    return sorted(out)


SCAN = {"similarityNeeded": True, "similarityThreshold": 9, "scanType": "system_scan", "scanMode": "similar"}
# Per shown card: the paths of its slots and which of them show a mark.
MARKS = """
    return [...document.querySelectorAll('#results-list .duplicate-group')]
      .filter((c) => c.style.display !== 'none')
      .map((c) => [...c.querySelectorAll('.thumbnail-card')].filter((s) => s.style.display !== 'none')
        .map((s) => [s.dataset.path, s.querySelector('.thumbnail').classList.contains('selected')
          && s.querySelector('.thumbnail-checkbox').classList.contains('checked')]));"""
SHOWN = "return !document.getElementById(arguments[0]).classList.contains('hidden')"
EMPTY = "const h = document.querySelector('#empty-results-message h3'); return h && h.textContent"
THUMBS_LOADED = """
    const boxes = [...document.querySelectorAll('#results-list .duplicate-group')]
      .filter((c) => c.style.display !== 'none').flatMap((c) => [...c.querySelectorAll('.thumbnail')])
      .filter((b) => b.closest('.thumbnail-card').style.display !== 'none');
    return boxes.length > 0 && boxes.every((b) => b.classList.contains('loaded'));"""


def keys(window, *values):
    window.post("/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        a for v in values for a in ({"type": "keyDown", "value": v}, {"type": "keyUp", "value": v})]}]})


def open_results(window):
    window.click('.nav-item[data-tab="dashboard"]')
    window.click('.nav-item[data-tab="results"]')
    return wait_for(lambda: len(window.run(MARKS)) > 0, 15)


def keep_largest(window):
    window.click("#btn-auto-select")
    wait_for(lambda: window.run(SHOWN, "bulk-select-modal"), 5)
    window.click('.rule-option[data-rule="keep-largest"]')
    return wait_for(lambda: not window.run(SHOWN, "bulk-select-modal"), 10)


def marked_of(cards):
    return [p for card in cards for p, m in card if m]


folder = os.path.join(SCRATCH, "photos")
planted = make_planted_folder(folder)
before = files_in(folder)
found = mq("scan_folders", {"folders": [folder]})
mq("compute_hashes", SCAN)
check("the scan records the 10 drawn photos", found["images_found"] == 10, found)

wait_for_driver()
window = Window()
window.wait_until_loaded()
window.wait_until_settled()
check("Results opens on the planted groups", open_results(window))
cards = window.run(MARKS)
check("four groups of two", [len(c) for c in cards] == [2, 2, 2, 2], cards)

check("Keep Largest applies and closes the dialog", keep_largest(window))
cards = window.run(MARKS)
check("Keep Largest marks one photo in each group", [sum(m for _, m in c) for c in cards] == [1, 1, 1, 1], cards)
kept_are_largest = all(max(os.path.getsize(q) for q, _ in c) == max(os.path.getsize(p) for p, m in c if not m)
                       for c in cards)
check("the unmarked photo of each group is its largest", kept_are_largest, cards)
check("the count says 4", window.run("return document.getElementById('selection-count').textContent") == "4")
marked = marked_of(cards)
wait_for(lambda: window.run(THUMBS_LOADED), 10)
window.screenshot("results-actions-marked.png")
window.click("#theme-switch")
wait_for(lambda: window.run("return document.documentElement.getAttribute('data-theme')") == "light", 5)
window.screenshot("results-actions-marked-light.png")

# The thumbnail's own menu at the pointer; any click hides it.
# A real right-click through the X server (the window is maximised at the screen's origin).
rect = present("a thumbnail is shown", window.run(
    "const b = document.querySelector(\"#results-list .duplicate-group:not([style*='none']) .thumbnail\");"
    " if (!b) return null; const r = b.getBoundingClientRect();"
    " return [r.x + r.width / 2, r.y + r.height / 2, window.screenX, window.screenY];"))
x_click(rect[0] + rect[2], rect[1] + rect[3], button=3)
check("a right-click on a thumbnail opens the menu", wait_for(lambda: window.run(SHOWN, "custom-context-menu"), 5))
items = window.run("return [...document.querySelectorAll('#custom-context-menu .menu-item')].map((i) => i.textContent)")
check("with Open File, Show in Folder and Move to Trash", items == ["Open File", "Show in Folder", "Move to Trash"], items)
window.screenshot("results-actions-menu-light.png")
# While the menu is open the page behind it is inert (the driver refuses to click there): a real click.
header = window.run("const r = document.querySelector('.results-header').getBoundingClientRect();"
                    " return [r.x + 40, r.y + r.height / 2];")
x_click(header[0] + rect[2], header[1] + rect[3])
check("a click elsewhere hides it", wait_for(lambda: not window.run(SHOWN, "custom-context-menu"), 5))
window.click("#theme-switch")

window.click("#btn-recycle-selected")
check("the confirmation asks first", wait_for(lambda: window.run(SHOWN, "action-modal"), 5))
title = window.run("return document.getElementById('action-modal-title').textContent")
check("titled Move to Trash?", title == "Move to Trash?", title)
window.screenshot("results-actions-confirm.png")
window.click("#btn-action-yes")
heading = wait_for(lambda: window.run(EMPTY), 20)
check("the marked photos leave the list (nothing left to review)", heading == "All duplicates handled!", heading)
# The list empties first; the progress closes once the photo count and the catalogue tip are read.
check("the progress modal is gone", wait_for(lambda: not window.run(SHOWN, "progress-modal"), 5))
check("the marked photos are in the Trash", trashed_paths() == sorted(marked), (trashed_paths(), marked))
check("nothing else is touched", files_in(folder) == sorted(set(before) - {os.path.basename(p) for p in marked}),
      files_in(folder))
window.screenshot("results-actions-handled.png")

# A fresh scan of new copies; this time the marked photos are moved into a chosen folder.
fresh = os.path.join(SCRATCH, "fresh")
make_planted_folder(fresh, prefix="fresh ")
fresh_before = files_in(fresh)
target = os.path.join(SCRATCH, "kept aside")
os.makedirs(target)
window.call("clear_database")
window.call("scan_folders", {"folders": [fresh]})
window.call("compute_hashes", SCAN)
check("Results shows the fresh groups", open_results(window))
wait_for(lambda: window.run(THUMBS_LOADED), 10)

# The large preview: opens on the pressed photo, steps inside its group, closes with Escape.
first = present("a fresh group is shown", window.run(MARKS))[0]
window.click("#results-list .duplicate-group:not([style*='none']) .preview-btn")
check("the preview opens", wait_for(lambda: window.run(SHOWN, "preview-lightbox"), 5))
picture = wait_for(lambda: window.run(
    "const i = document.getElementById('lightbox-image'); return i.complete && i.naturalWidth > 0"
    " && getComputedStyle(i).opacity === '1'"), 10)
check("its picture arrives", picture)
name = lambda: window.run("return document.getElementById('lightbox-filename').textContent")
check("on the pressed photo", name() == os.path.basename(first[0][0]), (name(), first))
window.screenshot("results-actions-preview.png")
keys(window, "\uE014")  # ArrowRight
check("ArrowRight steps to the next photo", wait_for(lambda: name() == os.path.basename(first[1][0]), 5), name())
keys(window, "\uE014")
check("and not past the last", name() == os.path.basename(first[1][0]), name())
keys(window, "\uE012")  # ArrowLeft
check("ArrowLeft steps back", wait_for(lambda: name() == os.path.basename(first[0][0]), 5), name())
keys(window, "\uE00C")  # Escape
check("Escape closes it", wait_for(lambda: not window.run(SHOWN, "preview-lightbox"), 5))

check("Keep Largest applies again", keep_largest(window))
moved = marked_of(window.run(MARKS))
check("one photo of each fresh group is marked", len(moved) == 4, moved)
set_chooser_answer(target)
window.click("#btn-move-selected")
wait_for(lambda: window.run(SHOWN, "action-modal"), 5)
window.click("#btn-action-yes")
heading = wait_for(lambda: window.run(EMPTY), 20)
check("the moved photos leave the list", heading == "All duplicates handled!", heading)
check("the moved photos are in the chosen folder", files_in(target) == sorted(os.path.basename(p) for p in moved),
      files_in(target))
check("and only they left the scanned folder",
      files_in(fresh) == sorted(set(fresh_before) - {os.path.basename(p) for p in moved}), files_in(fresh))

history = window.call("get_action_history", {"limit": 50}).get("ok") or []
kinds = sorted((h.get("action_type"), h.get("file_count"), h.get("success_count")) for h in history)
check("both actions are in the history", kinds == [("move", 4, 4), ("recycle", 4, 4)], history)
window.close()

finish("results actions")
