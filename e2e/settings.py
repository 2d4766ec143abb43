"""Settings and the empty-folder cleaner in the real window: the twelve default exclusions, an
exclusion added through the chooser stand-in that survives a relaunch, the history of a Trash action
(taken with mq-cmd on a scanned photo before the window starts), deleting that entry, clearing the
scan data, the update check against a loopback server, and the cleaner on a generated folder tree.
Saves pictures of both views in both themes under build/."""
import os

from harness import Window, check, finish, mq, set_chooser_answer, wait_for, wait_for_driver
from page_queries import NOTICE
from photos import make_planted_folder
from update_server import UpdateServer, start_update_server

SCRATCH = os.environ["MQ_SCRATCH"]
DEFAULTS = ["/System", "/Library", "/Applications", "/private", "/usr", "Library/Caches",
            "Library/Application Support", ".Trash", "node_modules", ".git", "__pycache__", ".cache"]
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

SHOWN = "return !document.getElementById(arguments[0]).classList.contains('hidden');"
TEXTS = "return [...document.querySelectorAll(arguments[0])].map((n) => n.textContent);"


def texts(window, css):
    return window.run(TEXTS, css)


def shown(window, element_id):
    return window.run(SHOWN, element_id)


def hover_click(window, css):
    """Moves the pointer onto the element and clicks it, as a user does with controls that show on hover."""
    element = window.find(css)
    window.post("/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
        {"type": "pointerMove", "origin": {ELEMENT: element}, "x": 0, "y": 0},
        {"type": "pause", "duration": 300},
        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})


def wait_notice(window, expected, seconds=15):
    got = wait_for(lambda: window.run(NOTICE) == expected, seconds)
    return got, window.run(NOTICE)


# --- Before the window: a scanned folder and one photo moved to the Trash, as Results would do it.
photos = os.path.join(SCRATCH, "photos")
make_planted_folder(photos)
mq("scan_folders", {"folders": [photos]})
mq("compute_hashes", {"similarityNeeded": True, "similarityThreshold": 9, "scanType": "system_scan", "scanMode": "similar"})
trashed = os.path.join(photos, "single one.jpg")
check("mq-cmd moves a scanned photo to the Trash", mq("delete_files", {"paths": [trashed], "permanent": False}) is None)
check("the photo left its folder", not os.path.exists(trashed))

server = start_update_server()

wait_for_driver()
window = Window()
check("page loads", window.wait_until_loaded())
window.wait_until_settled()
window.click('.nav-item[data-tab="settings"]')

# --- Exclusions: the built-in list, then one folder added through the chooser stand-in.
ROWS = "#exclusions-list .exclusion-item"
check("the twelve default exclusions are listed", wait_for(lambda: texts(window, f"{ROWS} .exclusion-path") == DEFAULTS),
      texts(window, f"{ROWS} .exclusion-path"))
check("every one is tagged Default", texts(window, f"{ROWS}.default .exclusion-tag") == ["Default"] * 12)
excluded = os.path.join(SCRATCH, "home", "Videos")
os.makedirs(excluded)
set_chooser_answer(excluded)
window.click("#btn-add-exclusion")
check("the chosen folder is appended", wait_for(lambda: texts(window, f"{ROWS} .exclusion-path")[-1:] == [excluded]),
      texts(window, f"{ROWS} .exclusion-path"))
check("it is saved", wait_for(lambda: window.call("get_excluded_paths") == {"ok": DEFAULTS + [excluded]}),
      window.call("get_excluded_paths"))
check("it carries no Default tag", window.run(
    f"return [...document.querySelectorAll('{ROWS}')].at(-1).classList.contains('default')") is False)

# --- History: the Trash action, with its scan.
HISTORY = "#history-list .history-item"
check("the history lists the Trash action", wait_for(lambda: texts(window, f"{HISTORY} .history-action")
      == ["Recycled 1 file · System Scan · Similar"]), texts(window, f"{HISTORY} .history-action"))
check("with its icon and time", texts(window, f"{HISTORY} .history-icon") == ["♻️"]
      and texts(window, f"{HISTORY} .history-meta") == ["Just now"],
      (texts(window, f"{HISTORY} .history-icon"), texts(window, f"{HISTORY} .history-meta")))
window.screenshot("settings-dark.png")

# --- The update check, answered by the loopback server.
window.click("#btn-check-updates")
check("the update modal shows", wait_for(lambda: shown(window, "update-modal"), 20))
info = window.run("return document.getElementById('update-version-info').textContent")
check("it names both versions", info == "Current: 1.0.0 → Latest: 2.4.0", info)
check("the server was asked for the Linux document", UpdateServer.requests == ["/online/update/version-linux.json"],
      UpdateServer.requests)
check("the button waits while the modal is open",
      window.run("const b = document.getElementById('btn-check-updates'); return [b.disabled, b.textContent]")
      == [True, "Checking..."])
window.screenshot("settings-update-dark.png")
window.click("#btn-update-later")
check("Later closes it and frees the button", wait_for(lambda: not shown(window, "update-modal") and window.run(
    "const b = document.getElementById('btn-check-updates'); return !b.disabled && b.textContent === 'Check for updates'"), 5))

# --- Deleting the history entry.
hover_click(window, f"{HISTORY} .history-delete")
check("the entry's row goes", wait_for(lambda: texts(window, "#history-list > *") == ["No actions logged yet."], 5),
      texts(window, "#history-list > *"))
check("the entry is gone from the store", window.call("get_action_history", {"limit": 50}) == {"ok": []},
      window.call("get_action_history", {"limit": 50}))

# --- Clearing the scan data empties the store behind Results.
count = window.call("get_photo_count")
check("the store holds the scanned photos", count == {"ok": len(os.listdir(photos))}, count)
window.click("#btn-clear-db")
check("the clear modal asks first", wait_for(lambda: shown(window, "clear-db-modal"), 5))
window.screenshot("settings-clear-dark.png")
window.click("#btn-clear-db-yes")
ok, got = wait_notice(window, ["Data Cleared", "Scan data has been cleared successfully."])
check("Clear scan data says it is done", ok, got)
check("the store is empty", window.call("get_photo_count") == {"ok": 0}, window.call("get_photo_count"))
check("the sidebar count reads 0", window.run("return document.getElementById('photo-count').textContent") == "0")
window.click("#btn-notify-ok")

# --- The added exclusion survives a relaunch.
status = window.close()
check("the window closes", status == "0", status)
window = Window()
window.wait_until_loaded()
window.wait_until_settled()
window.click('.nav-item[data-tab="settings"]')
check("the added exclusion survives a relaunch",
      wait_for(lambda: texts(window, f"{ROWS} .exclusion-path") == DEFAULTS + [excluded]),
      texts(window, f"{ROWS} .exclusion-path"))

# --- The empty-folder cleaner on a generated tree.
tree = os.path.join(SCRATCH, "tree")
p = lambda *parts: os.path.join(tree, *parts)
for folder in ["a/empty1", "a/b/empty2", "c", "d/empty3", "e"]:
    os.makedirs(p(*folder.split("/")))
open(p("c", "keep.txt"), "w").close()
open(p("e", ".hidden"), "w").close()
set_chooser_answer([tree])
window.click('.nav-item[data-tab="empty-cleaner"]')
window.click("#btn-empty-browse")
check("the chosen folder is listed", wait_for(lambda: texts(window, "#empty-source-list .source-path") == [tree], 5))
window.screenshot("empty-folders-start-dark.png")
window.click("#btn-scan-empty")
check("the results screen shows", wait_for(lambda: shown(window, "empty-cleaner-results"), 20))
FOUND = "#empty-folder-list .empty-folder-item"
found = window.run(f"return [...document.querySelectorAll('{FOUND}')].map((n) => n.dataset.path)")
check("the empty folders are found, deepest first",
      found[:1] == [p("a", "b", "empty2")] and sorted(found[1:]) == [p("a", "empty1"), p("d", "empty3")], found)
check("the title counts them", window.run("return document.getElementById('empty-results-title').textContent")
      == "Found 3 empty folders")
for path in [p("a", "b", "empty2"), p("a", "empty1")]:
    window.click(f'{FOUND}[data-path="{path}"]')
check("two are selected", window.run("return document.getElementById('empty-selected-count').textContent") == "2 selected")
window.screenshot("empty-folders-dark.png")
window.click("#btn-delete-empty")
check("the delete modal counts them", wait_for(lambda: shown(window, "delete-empty-modal"), 5)
      and window.run("return document.getElementById('delete-empty-modal-title').textContent") == "Delete 2 empty folders?")
window.click("#btn-delete-empty-yes")
ok, got = wait_notice(window, ["Folders Deleted", "Successfully deleted 2 folders."])
check("the deletion reports two folders", ok, got)
check("the chosen folders are gone from disk", not os.path.exists(p("a", "b", "empty2")) and not os.path.exists(p("a", "empty1")))
check("the others stay", all(os.path.exists(x) for x in [p("d", "empty3"), p("c", "keep.txt"), p("e", ".hidden"), p("a", "b")]))
window.click("#btn-notify-ok")
check("the page offers the search for emptied parents", wait_for(lambda: shown(window, "rescan-empty-modal"), 5))
window.click("#btn-rescan-empty-yes")
ok, got = wait_notice(window, ["Found Empty Folders", "Found 1 newly empty parent folder."], 20)
check("the parent that became empty is found", ok, got)
window.click("#btn-notify-ok")
LISTED = f"return [...document.querySelectorAll('{FOUND}')].map((n) => n.dataset.path)"
check("it is offered with the folder that remained",
      wait_for(lambda: window.run(LISTED) == [p("d", "empty3"), p("a", "b")], 5), window.run(LISTED))

# --- Both views in the light theme.
window.click("#theme-switch")
wait_for(lambda: window.run("return document.documentElement.getAttribute('data-theme')") == "light", 5)
window.screenshot("empty-folders-light.png")
window.click('.nav-item[data-tab="settings"]')
wait_for(lambda: texts(window, "#history-list > *") == ["No actions logged yet."], 5)
window.screenshot("settings-light.png")
window.run("document.querySelector('.content-area').scrollTop = 100000; return true;")
window.screenshot("settings-cleanup-light.png")
window.click("#theme-switch")
window.close()
server.shutdown()

finish("settings and empty folders")
