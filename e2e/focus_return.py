"""Where the focus goes in the real window, with real keys, when a dialog closes and the control that
opened it is disabled by then. A toolbar Trash or Move taken with Enter, Tab, Enter leaves the focus
on a shown photo's checkbox, from which Tab goes on in the list; when the action empties the list,
on the toolbar's next enabled button. Enter on the update offer's "Later" leaves the focus on "Check
for updates" once that is enabled again. At no point between is the focus dropped on the page body."""
import os

from harness import SCRATCH, Window, check, finish, mq, present, set_chooser_answer, wait_for, wait_for_driver
from page_queries import EMPTY_RESULTS, FIRST_CARD, FOCUSED, SHOWN, THUMBNAILS_LOADED
from photos import make_planted_folder
from update_server import UpdateServer, start_update_server

TAB, ENTER = "\ue004", "\ue007"
SCAN = {"similarityNeeded": True, "similarityThreshold": 9, "scanType": "system_scan", "scanMode": "similar"}

# Logs every focus change from now on, and "BODY" whenever a task ends with the focus on the body.
RECORD_FOCUS = """window.__focusLog = [];
    if (!window.__focusRecorder) {
      window.__focusRecorder = true;
      document.addEventListener('focusin', (e) => window.__focusLog.push(e.target.id || e.target.className), true);
      document.addEventListener('focusout', (e) => {
        if (e.relatedTarget) return;
        setTimeout(() => {
          if (!document.activeElement || document.activeElement === document.body) window.__focusLog.push('BODY');
        }, 0);
      }, true);
    }
    return true;"""
FOCUS_LOG = "return window.__focusLog;"
# Where the focus is: in the list (on a shown photo's checkbox, which photo, drawn at its centre) or
# in the title bar.
FOCUS_PLACE = """const a = document.activeElement;
    if (!a || a === document.body) return null;
    const slot = a.closest('#results-list .thumbnail-card');
    const shown = !!slot && slot.style.display !== 'none' && slot.closest('.duplicate-group').style.display !== 'none';
    const r = a.getBoundingClientRect();
    const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    return { inList: !!a.closest('#results-list'), inTitlebar: !!a.closest('.custom-titlebar'),
      checkbox: shown && a.classList.contains('thumbnail-checkbox'), path: shown ? slot.dataset.path : null,
      seen: !!hit && (hit === a || a.contains(hit)) };"""
FOCUS = "document.getElementById(arguments[0]).focus(); return document.activeElement.id;"
FIRST_CHECKBOX_PATH = f"""const c = document.querySelector("{FIRST_CARD} .thumbnail-card:not([style*='none'])");
    if (!c) return null;
    c.querySelector('.thumbnail-checkbox').click(); return c.dataset.path;"""
CHECK_BUTTON = "const b = document.getElementById('btn-check-updates'); return [b.disabled, b.textContent];"


def press(window, key):
    window.post("/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})


def shown(window, element_id):
    return window.run(SHOWN, element_id)


def by_keyboard(window, button_id, label, done):
    """Enter on the toolbar button, Tab to the confirm button, Enter; waits until `done()`."""
    check(f"{label}: the toolbar button takes the focus", window.run(FOCUS, button_id) == button_id)
    window.run(RECORD_FOCUS)
    press(window, ENTER)
    check(f"{label}: Enter opens the confirmation on Cancel",
          wait_for(lambda: shown(window, "action-modal") and window.run(FOCUSED) == "btn-action-no", 5),
          window.run(FOCUSED))
    press(window, TAB)
    check(f"{label}: Tab goes to the confirm button", window.run(FOCUSED) == "btn-action-yes", window.run(FOCUSED))
    press(window, ENTER)
    check(f"{label}: Enter there runs the action", wait_for(done, 15))
    check(f"{label}: and its progress closes", wait_for(lambda: not shown(window, "progress-modal"), 10))


def never_body(window, label):
    log = window.run(FOCUS_LOG)
    check(f"{label}: the focus was never dropped on the body", "BODY" not in log, log)


def lands_on_checkbox(window, label, handled):
    place = wait_for(lambda: window.run(FOCUS_PLACE), 5)
    check(f"{label}: the focus is on a shown photo's checkbox, in sight",
          bool(place) and place["checkbox"] and place["seen"] and place["path"] not in (None, handled), place)
    never_body(window, label)
    press(window, TAB)
    place = window.run(FOCUS_PLACE)
    check(f"{label}: Tab goes on to the next control in the list",
          bool(place) and place["inList"] and not place["inTitlebar"], (place, window.run(FOCUSED)))


folder = os.path.join(SCRATCH, "photos")
make_planted_folder(folder)
mq("scan_folders", {"folders": [folder]})
mq("compute_hashes", SCAN)
target = os.path.join(SCRATCH, "moved")
os.makedirs(target)

start_update_server()

wait_for_driver()
window = Window()
window.wait_until_loaded()
window.wait_until_settled()
window.click('.nav-item[data-tab="results"]')
check("Results opens on the planted groups", wait_for(lambda: window.run(THUMBNAILS_LOADED), 15))

# --- Trash by keyboard: the button is disabled once the one marked photo is gone.
path = present("Trash: a photo is shown", window.run(FIRST_CHECKBOX_PATH))
check("Trash: one photo marked", wait_for(lambda: not window.run(
    "return document.getElementById('btn-recycle-selected').disabled"), 5))
by_keyboard(window, "btn-recycle-selected", "Trash", lambda: not os.path.exists(path))
lands_on_checkbox(window, "Trash", path)

# --- Move by keyboard, the folder coming from the test chooser.
window.wait_until_list_drawn()
path = present("Move: a photo is shown", window.run(FIRST_CHECKBOX_PATH))
set_chooser_answer(target)
check("Move: one photo marked", wait_for(lambda: not window.run(
    "return document.getElementById('btn-move-selected').disabled"), 5))
by_keyboard(window, "btn-move-selected", "Move",
            lambda: os.path.exists(os.path.join(target, os.path.basename(path))) and not os.path.exists(path))
lands_on_checkbox(window, "Move", path)

# --- Trash of every photo left in a group: no photo is shown afterwards.
window.click("#btn-auto-select")
check("Keep Largest: the rules open", wait_for(lambda: shown(window, "bulk-select-modal"), 5))
window.click('.rule-option[data-rule="keep-largest"]')
check("Keep Largest: photos are marked", wait_for(lambda: not shown(window, "bulk-select-modal") and window.run(
    "return document.getElementById('selection-count').textContent") == "2", 10))
by_keyboard(window, "btn-recycle-selected", "Trash of the rest",
            lambda: window.run(EMPTY_RESULTS) == "All duplicates handled!")
check("Trash of the rest: the focus is on the next enabled toolbar button",
      wait_for(lambda: window.run(FOCUSED) == "btn-auto-select", 5), window.run(FOCUSED))
never_body(window, "Trash of the rest")

# --- "Later" on the update offer, pressed while "Check for updates" is still disabled.
window.click('.nav-item[data-tab="settings"]')
asked = len(UpdateServer.requests)
check("update: the check button takes the focus", window.run(FOCUS, "btn-check-updates") == "btn-check-updates")
UpdateServer.answer.clear()
press(window, ENTER)
check("update: Enter asks the server", wait_for(lambda: len(UpdateServer.requests) > asked, 10))
# The answer waits until the window has dropped the focus from the disabled button, as it does when
# the server is slow: the offer then opens while nothing has the focus.
wait_for(lambda: window.run(FOCUSED) is None, 1.5)
UpdateServer.answer.set()
check("update: the offer opens on Later",
      wait_for(lambda: shown(window, "update-modal") and window.run(FOCUSED) == "btn-update-later", 10),
      window.run(FOCUSED))
check("update: the check button is disabled meanwhile", window.run(CHECK_BUTTON) == [True, "Checking..."],
      window.run(CHECK_BUTTON))
window.run(RECORD_FOCUS)
press(window, ENTER)
check("update: Enter on Later closes the offer", wait_for(lambda: not shown(window, "update-modal"), 5))
check("update: the focus is on Check for updates, enabled again",
      wait_for(lambda: window.run(FOCUSED) == "btn-check-updates"
               and window.run(CHECK_BUTTON) == [False, "Check for updates"], 5),
      (window.run(FOCUSED), window.run(CHECK_BUTTON)))
never_body(window, "update")
press(window, TAB)
check("update: Tab goes on to the next control of the view", window.run(FOCUSED) == "btn-clear-db",
      window.run(FOCUSED))
check("nothing is left inert", window.run("return document.querySelectorAll('[inert]').length") == 0)

window.close()
finish("focus return")
