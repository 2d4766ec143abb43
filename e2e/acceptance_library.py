"""A new user's walk through a Photos library scan and the settings, in the real window: a generated
Photos library folder, chosen through the Library Scan path override, is scanned into Results (its
trashed photo and its video left out); a folder added to the exclusions in Settings is left out of
the next System Scan; clearing the scan data empties Results and keeps the exclusions."""
import os
import shutil

from catalogs import make_photos_library
from harness import SCRATCH, Window, check, finish, set_chooser_answer, wait_for, wait_for_driver
from page_queries import ACTIVE_TABS, EMPTY_RESULTS, NOTICE, SHOWN
from photos import make_planted_folder

CARDS = """
    return [...document.querySelectorAll('#results-list .duplicate-group')]
      .filter((c) => c.style.display !== 'none')
      .map((c) => [...c.querySelectorAll('.thumbnail-card')].filter((s) => s.style.display !== 'none')
        .map((s) => s.dataset.path));"""
LIBRARIES = """return [...document.querySelectorAll('#libraries-grid .library-card')].map((c) => [
    c.querySelector('.library-scan-btn').dataset.type, c.classList.contains('detected')]);"""
EXCLUSIONS = "return [...document.querySelectorAll('#exclusions-list .exclusion-path')].map((n) => n.textContent);"
THEME = "return document.documentElement.getAttribute('data-theme');"

library = os.path.join(SCRATCH, "Pictures", "Family.photoslibrary")
planted, in_trash = make_photos_library(library)
pictures = os.path.join(SCRATCH, "Pictures", "loose")
drafts = os.path.join(pictures, "drafts")
loose = make_planted_folder(pictures, prefix="loose ")
os.makedirs(drafts)
for name in ["loose beach.jpg", "loose forest.jpg"]:
    shutil.copyfile(os.path.join(pictures, name), os.path.join(drafts, name))

wait_for_driver()
w = Window()
check("the window settles", w.wait_until_loaded() and w.wait_until_settled())
shown = lambda id_: w.run(SHOWN, id_)
cards = lambda: w.run(CARDS)
notice = lambda: w.run(NOTICE)


def names(found):
    return sorted(sorted(os.path.basename(p) for p in card) for card in found)


def results_open():
    return w.run(ACTIVE_TABS) == ["results"] and shown("results-view") and not shown("scanning-screen") and cards()


def pictures_in_both_themes(name):
    w.screenshot(f"{name}-dark.png")
    w.click("#theme-switch")
    wait_for(lambda: w.run(THEME) == "light", 5)
    w.screenshot(f"{name}-light.png")
    w.click("#theme-switch")
    wait_for(lambda: w.run(THEME) is None, 5)


# --- A Photos library through the path override
w.click('.nav-item[data-tab="library-scan"]')
check("Library Scan lists the Photos card", wait_for(lambda: len(w.run(LIBRARIES)) == 3, 10)
      and w.run(LIBRARIES)[2] == ["photos_app", False], w.run(LIBRARIES))
set_chooser_answer(library)
w.click("#btn-add-photos-library")
check("the library path is taken", wait_for(lambda: (notice() or [""])[0] == "Path updated", 10), notice())
w.click("#btn-notify-ok")
check("the Photos card is ready", wait_for(lambda: notice() is None and w.run(LIBRARIES)[2] == ["photos_app", True], 10),
      w.run(LIBRARIES))
w.click("#libraries-grid .library-card:nth-child(3) .library-scan-btn")
check("the library scan ends on Results", wait_for(results_open, 90), [w.run(ACTIVE_TABS), notice()])
check("Results shows the library's planted groups, without its trashed copy",
      names(cards()) == sorted(sorted(g) for g in planted["similar"]), names(cards()))
check("every grouped photo lies in the library's originals",
      all(p.startswith(os.path.join(library, "originals") + "/") for card in cards() for p in card), cards())
check("the scan is recorded as a Photos scan",
      (w.call("get_scan_metadata").get("ok") or {}).get("scan_type") == "photos_app", w.call("get_scan_metadata"))
pictures_in_both_themes("acceptance-photos-results")

# --- An exclusion added in Settings is left out of the next System Scan
w.click('.nav-item[data-tab="settings"]')
wait_for(lambda: len(w.run(EXCLUSIONS)) == 12, 10)
set_chooser_answer(drafts)
w.click("#btn-add-exclusion")
check("the excluded folder is listed", wait_for(lambda: w.run(EXCLUSIONS)[-1:] == [drafts], 10), w.run(EXCLUSIONS))
w.click('.nav-item[data-tab="dashboard"]')
set_chooser_answer(pictures)
w.click("#btn-browse")
wait_for(lambda: w.run("return document.querySelectorAll('#source-list .source-item').length") == 1, 10)
w.click("#btn-start-scan")
if wait_for(lambda: shown("consent-modal") or shown("scanning-screen") or results_open(), 10) and shown("consent-modal"):
    w.click("#btn-consent-yes")
check("the folder scan ends on Results", wait_for(results_open, 90), [w.run(ACTIVE_TABS), notice()])
check("Results leaves the excluded folder's copies out",
      names(cards()) == sorted(sorted(g) for g in loose["similar"]), names(cards()))
check("nothing of the excluded folder is stored",
      w.call("get_photo_count") == {"ok": len(os.listdir(pictures)) - 1}, w.call("get_photo_count"))

# --- Clearing the scan data empties Results and keeps the exclusions
w.click('.nav-item[data-tab="settings"]')
w.click("#btn-clear-db")
wait_for(lambda: shown("clear-db-modal"), 10)
w.click("#btn-clear-db-yes")
check("Clear scan data reports its end", wait_for(lambda: (notice() or [""])[0] == "Data Cleared", 20), notice())
w.click("#btn-notify-ok")
check("the exclusions stay", w.run(EXCLUSIONS)[-1:] == [drafts] and (w.call("get_excluded_paths").get("ok") or [None])[-1] == drafts,
      w.run(EXCLUSIONS))
w.click('.nav-item[data-tab="results"]')
check("Results has nothing to show", wait_for(lambda: w.run(EMPTY_RESULTS) == "No similar duplicates found" and not cards(), 15),
      [w.run(EMPTY_RESULTS), cards()])
pictures_in_both_themes("acceptance-results-cleared")
status = w.close()
check("the window closes", status == "0", status)
finish("library and settings walk")
