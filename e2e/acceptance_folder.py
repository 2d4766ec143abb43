"""A new user's walk through a folder scan, in the real window: a folder of drawn photos with planted
copies is added through Add Path and scanned in similar mode; Results shows the planted groups;
Keep Largest marks the extra copies, which go to the Trash and into the history. A second folder,
scanned in exact mode, shows its byte copies only. Scanned again in similar mode, the Trash action
meets a marked photo removed from the disk behind the application's back and one it cannot trash:
the failure notice names the latter only, and the other marked photos are handled."""
import os
import urllib.parse

from harness import SCRATCH, Window, check, finish, set_chooser_answer, wait_for, wait_for_driver
from page_queries import ACTIVE_TABS, EMPTY_RESULTS, NOTICE, SHOWN
from photos import add_long_named_copy, make_planted_folder

TRASH = os.path.join(os.environ["XDG_DATA_HOME"], "Trash")

ROWS = "return [...document.querySelectorAll('#source-list .source-item .path')].map((n) => n.textContent);"
SET_MODE = """const s = document.getElementById('scan-mode-select'); s.value = arguments[0];
    s.dispatchEvent(new Event('change')); return s.value;"""
# Per shown card: [path, marked] of each shown slot.
CARDS = """
    return [...document.querySelectorAll('#results-list .duplicate-group')]
      .filter((c) => c.style.display !== 'none')
      .map((c) => [...c.querySelectorAll('.thumbnail-card')].filter((s) => s.style.display !== 'none')
        .map((s) => [s.dataset.path, s.querySelector('.thumbnail').classList.contains('selected')]));"""
HISTORY = "return [...document.querySelectorAll('#history-list .history-item .history-action')].map((n) => n.textContent);"


def trashed_paths():
    info = os.path.join(TRASH, "info")
    out = []
    for name in (os.listdir(info) if os.path.isdir(info) else []):
        for line in open(os.path.join(info, name)):
            if line.startswith("Path="):
                out.append(urllib.parse.unquote(line[5:].strip()))
    return sorted(out)


def names(cards):
    """The cards as sorted lists of file names, sorted."""
    return sorted(sorted(os.path.basename(p) for p, _ in card) for card in cards)


def marked(cards):
    return sorted(p for card in cards for p, m in card if m)


first_dir = os.path.join(SCRATCH, "Pictures", "holiday")
second_dir = os.path.join(SCRATCH, "Pictures", "camera")
first = make_planted_folder(first_dir)
second = make_planted_folder(second_dir, prefix="camera ")
long_pair = add_long_named_copy(second_dir, prefix="camera ")
first_files = os.listdir(first_dir)

wait_for_driver()
w = Window()
check("the window settles", w.wait_until_loaded() and w.wait_until_settled())
shown = lambda id_: w.run(SHOWN, id_)
cards = lambda: w.run(CARDS)
notice = lambda: w.run(NOTICE)


def results_open():
    return w.run(ACTIVE_TABS) == ["results"] and shown("results-view") and not shown("scanning-screen") and cards()


def start_scan():
    """Starts the scan, consenting to a fresh start when asked (stored results are asked about)."""
    w.click("#btn-start-scan")
    if wait_for(lambda: shown("consent-modal") or shown("scanning-screen") or results_open(), 10) \
            and shown("consent-modal"):
        w.click("#btn-consent-yes")
    return wait_for(results_open, 90)


def keep_largest():
    w.click("#btn-auto-select")
    wait_for(lambda: shown("bulk-select-modal"), 10)
    w.click('.rule-option[data-rule="keep-largest"]')
    return wait_for(lambda: not shown("bulk-select-modal") and len(marked(cards())) == len(cards()), 10)


def trash_marked():
    w.click("#btn-recycle-selected")
    wait_for(lambda: shown("action-modal"), 10)
    w.click("#btn-action-yes")


# --- Add Path, a similar scan, the planted groups
set_chooser_answer(first_dir)
w.click("#btn-browse")
check("Add Path lists the chosen folder", wait_for(lambda: w.run(ROWS) == [first_dir], 10), w.run(ROWS))
check("the similar scan ends on Results", start_scan(), [w.run(ACTIVE_TABS), cards()])
check("Results shows the four planted groups", names(cards()) == sorted(sorted(g) for g in first["similar"]),
      names(cards()))

# --- Keep Largest, then the Trash
check("Keep Largest marks one photo in each group", keep_largest(), cards())
to_trash = marked(cards())
check("the marked photo of each group is never larger than the one kept",
      all(os.path.getsize(p) <= max(os.path.getsize(q) for q, m in card if not m)
          for card in cards() for p, m in card if m), cards())
trash_marked()
check("every group is handled", wait_for(lambda: w.run(EMPTY_RESULTS) == "All duplicates handled!", 30),
      w.run(EMPTY_RESULTS))
# The list empties before the action ends (counts refreshed, progress closed).
w.wait_until_idle()
check("the marked photos are in the Trash", trashed_paths() == to_trash, (trashed_paths(), to_trash))
check("and only they left the folder",
      sorted(os.listdir(first_dir)) == sorted(set(first_files) - {os.path.basename(p) for p in to_trash}),
      sorted(os.listdir(first_dir)))

# --- Another folder in exact mode: the byte copies only
w.click('.nav-item[data-tab="dashboard"]')
wait_for(lambda: shown("selection-screen"), 10)
w.click("#source-list .btn-remove")
set_chooser_answer(second_dir)
w.click("#btn-browse")
check("the list now holds the second folder", wait_for(lambda: w.run(ROWS) == [second_dir], 10), w.run(ROWS))
w.run(SET_MODE, "exact")
check("the exact scan ends on Results", start_scan(), [w.run(ACTIVE_TABS), cards()])
check("Results shows the byte copies only", names(cards()) == sorted(sorted(g) for g in second["exact"]), names(cards()))

# --- Two marked photos the Trash action cannot deal with as asked: one vanished from the disk after
# the scan (nothing left to do: it leaves the list and the store without a word), one whose name is
# too long for the Trash (named in the failure notice; it stays). The others are handled.
w.click('.nav-item[data-tab="dashboard"]')
wait_for(lambda: shown("selection-screen"), 10)
w.run(SET_MODE, "similar")
check("the similar rescan ends on Results", start_scan(), [w.run(ACTIVE_TABS), cards()])
check("Results shows the second folder's five groups",
      names(cards()) == sorted(sorted(g) for g in second["similar"] + [long_pair]), names(cards()))
check("Keep Largest marks one photo in each", keep_largest(), cards())
chosen = marked(cards())
refused = os.path.join(second_dir, long_pair[1])
gone = next(p for p in chosen if p != refused)
check("the long-named copy is among the marked", refused in chosen, chosen)
os.remove(gone)
trash_marked()
got = wait_for(lambda: (notice() or [""])[0] == "Recycle Failed" and notice(), 30)
check("the failure notice names the photo that could not go to the Trash",
      bool(got) and f"\n{refused}: " in got[1], got)
check("and not the one that was already gone", bool(got) and gone not in got[1], got)
w.screenshot("acceptance-failure-notice-dark.png")
w.click("#btn-notify-ok")
left = wait_for(lambda: notice() is None and len(cards()) == 1 and cards(), 10)
check("only the refused photo's group stays, still marked", bool(left) and [refused, True] in left[0], left)
handled = sorted(set(chosen) - {refused, gone})
check("the other marked photos are in the Trash", trashed_paths() == sorted(to_trash + handled), trashed_paths())
check("the refused photo stays in its folder", os.path.exists(refused))
check("the vanished photo left the store",
      w.call("get_photo_count") == {"ok": len(os.listdir(second_dir))}, (w.call("get_photo_count"), os.listdir(second_dir)))

# --- Both Trash actions in the history, newest first
w.click('.nav-item[data-tab="settings"]')
expected = [f"Recycled {len(handled)} files · System Scan · Similar", "Recycled 4 files · System Scan · Similar"]
check("the history lists both Trash actions", wait_for(lambda: w.run(HISTORY) == expected, 10), w.run(HISTORY))
w.click("#theme-switch")
wait_for(lambda: w.run("return document.documentElement.getAttribute('data-theme')") == "light", 5)
w.screenshot("acceptance-history-light.png")
w.click("#theme-switch")
status = w.close()
check("the window closes", status == "0", status)
finish("folder walk")
