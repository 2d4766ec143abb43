"""System Scan and Library Scan in the real window, on photos drawn for the test: a folder added
through the chooser stand-in is scanned in similar mode into Results with its planted groups; an
exact rescan asks for consent first; a scan of many large photos is cancelled midway; a generated
Lightroom Classic catalogue chosen through the path overrides is scanned into Results; a Photos
library folder without its database ends in "Scan Failed". Pictures of the selection, scanning and
Library Scan screens in both themes go under build/."""
import os
import sqlite3

from harness import SCRATCH, Window, check, finish, set_chooser_answer, wait_for, wait_for_driver
from photos import make_bulk_folder, make_planted_folder

BULK_COUNT = 700

photos_root = os.path.join(SCRATCH, "photos")
planted_dir = os.path.join(photos_root, "planted")
bulk_dir = os.path.join(photos_root, "bulk")
catalogs = os.path.join(SCRATCH, "catalogs")
planted = make_planted_folder(planted_dir)
make_bulk_folder(bulk_dir, BULK_COUNT)
os.makedirs(catalogs)


def make_lightroom_catalog(path, root, folder, names):
    """A Lightroom Classic catalogue listing `names` in `root`/`folder`, plus one file that is gone."""
    db = sqlite3.connect(path)
    db.executescript("""
        CREATE TABLE AgLibraryRootFolder (id_local INTEGER PRIMARY KEY, absolutePath TEXT, name TEXT);
        CREATE TABLE AgLibraryFolder (id_local INTEGER PRIMARY KEY, rootFolder INTEGER, pathFromRoot TEXT);
        CREATE TABLE AgLibraryFile (id_local INTEGER PRIMARY KEY, folder INTEGER, baseName TEXT, extension TEXT);""")
    db.execute("INSERT INTO AgLibraryRootFolder VALUES (1, ?, 'photos')", (root.rstrip("/") + "/",))
    db.execute("INSERT INTO AgLibraryFolder VALUES (1, 1, ?)", (folder + "/",))
    for i, name in enumerate(names + ["gone.jpg"], start=1):
        stem, ext = os.path.splitext(name)
        db.execute("INSERT INTO AgLibraryFile VALUES (?, 1, ?, ?)", (i, stem, ext[1:]))
    db.commit()
    db.close()


lrcat = os.path.join(catalogs, "Family Archive.lrcat")
make_lightroom_catalog(lrcat, photos_root, "planted", sorted(os.listdir(planted_dir)))
photos_library = os.path.join(catalogs, "Trip.photoslibrary")
os.makedirs(os.path.join(photos_library, "originals"))


def groups_of(reply):
    return sorted(sorted(os.path.basename(p["path"]) for p in g["photos"]) for g in reply.get("ok") or [])


def expected(kind):
    return sorted(sorted(g) for g in planted[kind])


wait_for_driver()
w = Window()
check("page loads", w.wait_until_loaded())
check("page settles", w.wait_until_settled())

TEXT = "return document.getElementById(arguments[0]).textContent;"
SHOWN = "const e = document.getElementById(arguments[0]); return !!e && getComputedStyle(e).display !== 'none';"
ACTIVE = "return [...document.querySelectorAll('.nav-item.active')].map((n) => n.dataset.tab);"
ROWS = "return [...document.querySelectorAll('#source-list .source-item .path')].map((n) => n.textContent);"
NOTICE = """const m = document.getElementById('notify-modal');
    return getComputedStyle(m).display === 'none' ? null
      : [document.getElementById('notify-modal-title').textContent, document.getElementById('notify-modal-text').textContent];"""
SET_MODE = """const s = document.getElementById(arguments[0]); s.value = arguments[1];
    s.dispatchEvent(new Event('change')); return s.value;"""
CARDS = """return [...document.querySelectorAll('#libraries-grid .library-card')].map((c) => [
    c.querySelector('.library-scan-btn').dataset.type, c.classList.contains('detected'),
    c.querySelector('.library-name').textContent, c.querySelector('.status-badge').textContent]);"""

text = lambda id_: w.run(TEXT, id_)
shown = lambda id_: w.run(SHOWN, id_)
notice = lambda: w.run(NOTICE)


def results_open():
    return w.run(ACTIVE) == ["results"] and shown("results-view") and not shown("scanning-screen")


def record_statuses():
    """Every text the scanning screen's status line takes from now on."""
    w.run("""window.__statuses = [];
      if (!window.__statusObserver) {
        const line = document.getElementById('scan-status');
        window.__statusObserver = new MutationObserver(() => window.__statuses.push(line.textContent));
        window.__statusObserver.observe(line, { childList: true, characterData: true, subtree: true });
      }""")


def statuses():
    return w.run("return window.__statuses;")


def toggle_theme():
    w.click("#theme-switch")


def pictures(name):
    """The current screen in the dark theme, then in the light theme; back to dark."""
    paths = [w.screenshot(f"{name}-dark.png")]
    toggle_theme()
    paths.append(w.screenshot(f"{name}-light.png"))
    toggle_theme()
    return paths


def click_ok():
    w.click("#btn-notify-ok")
    wait_for(lambda: notice() is None, 5)


# --- the selection screen and Add Path
check("an empty list shows the actions with Start Scan's tooltip",
      shown("scan-actions") and not shown("source-list-container")
      and w.run("return document.getElementById('btn-start-scan').title") == "Add at least one folder to start scanning.")
set_chooser_answer(planted_dir)
w.click("#btn-browse")
check("Add Path adds the chosen folder", wait_for(lambda: w.run(ROWS) == [planted_dir], 5), w.run(ROWS))
check("the list is stored", w.run("return localStorage.getItem('sc_sources')") == f'["{planted_dir}"]')
check("similar mode shows the threshold at 9, recommended",
      shown("scan-threshold-control") and text("threshold-value-display") == "9" and shown("threshold-recommended"))
shots = pictures("scan-selection")

# --- a similar scan into Results
record_statuses()
w.click("#btn-start-scan")
check("a similar scan reaches Results", wait_for(results_open, 60), [w.run(ACTIVE), statuses()])
seen = statuses()
check("the scan went from walking to Complete!",
      seen[:1] == ["Scanning folders..."] and "Computing fingerprints..." in seen and seen[-1] == "Complete!", seen)
check("no consent was asked on an empty store", "Start Fresh" not in str(seen) and not shown("consent-modal"))
check("Results holds the planted similar groups",
      groups_of(w.call("get_similar_photos", {"threshold": 9})) == expected("similar"),
      groups_of(w.call("get_similar_photos", {"threshold": 9})))
check("the scan is recorded as a similar System Scan",
      {k: v for k, v in (w.call("get_scan_metadata").get("ok") or {}).items() if k != "scan_date"}
      == {"scan_type": "system_scan", "scan_mode": "similar"}, w.call("get_scan_metadata"))

# --- an exact rescan asks first
w.click('.nav-item[data-tab="dashboard"]')
check("System Scan shows the selection screen again", wait_for(lambda: shown("selection-screen") and not shown("scanning-screen"), 5))
w.run(SET_MODE, "scan-mode-select", "exact")
check("exact mode hides the threshold", not shown("scan-threshold-control"))
record_statuses()
w.click("#btn-start-scan")
check("an exact rescan asks for consent first", wait_for(lambda: shown("consent-modal"), 5))
check("the consent names the fresh start",
      w.run("return document.getElementById('consent-modal-title').textContent") == "Start Fresh Scan?")
check("nothing starts while the consent is open", statuses() == [] and shown("selection-screen"))
shots.append(w.screenshot("scan-consent-dark.png"))
w.click("#btn-consent-yes")
check("the exact scan reaches Results", wait_for(results_open, 60), statuses())
check("Results holds the byte copies only",
      groups_of(w.call("get_exact_duplicates")) == expected("exact"), groups_of(w.call("get_exact_duplicates")))
check("the scan is recorded in exact mode", (w.call("get_scan_metadata").get("ok") or {}).get("scan_mode") == "exact")

# --- a scan cancelled midway
w.click('.nav-item[data-tab="dashboard"]')
wait_for(lambda: shown("selection-screen"), 5)
w.click("#source-list .btn-remove")
set_chooser_answer(bulk_dir)
w.click("#btn-browse")
wait_for(lambda: w.run(ROWS) == [bulk_dir], 5)
w.run(SET_MODE, "scan-mode-select", "similar")
record_statuses()
w.click("#btn-start-scan")
wait_for(lambda: shown("consent-modal"), 5)
w.click("#btn-consent-yes")
check("the big scan starts", wait_for(lambda: shown("scanning-screen") and "Computing fingerprints..." in statuses(), 30),
      statuses())
shots += pictures("scan-scanning")
check("the big scan is still fingerprinting when Cancel is pressed", "Complete!" not in statuses(), statuses())
w.click("#btn-cancel-scan")
check("Cancel shows Canceling...", text("btn-cancel-scan") == "Canceling...")
check("the scan ends as canceled", wait_for(lambda: "Scan canceled" in statuses(), 30), statuses())
check("the canceled screen says nothing was applied",
      text("scan-progress") == "No changes were applied." or shown("selection-screen"))
check("the selection screen returns", wait_for(lambda: shown("selection-screen") and not shown("scanning-screen"), 5))
check("the store is cleared", w.call("get_photo_count") == {"ok": 0} and w.call("has_scan_results") == {"ok": False},
      [w.call("get_photo_count"), w.call("has_scan_results")])
check("the canceled run never completed", "Complete!" not in statuses(), statuses())

# --- Library Scan: a Lightroom Classic catalogue through the path override
w.click('.nav-item[data-tab="library-scan"]')
check("Library Scan shows three cards", wait_for(lambda: len(w.run(CARDS)) == 3, 10), w.run(CARDS))
cards = w.run(CARDS)
check("nothing is installed at the default places",
      [c[1] for c in cards] == [False, False, False] and [c[0] for c in cards] == ["lightroom_classic", "lightroom_cc", "photos_app"],
      cards)
set_chooser_answer(lrcat)
w.click("#btn-add-lrcat")
check("the catalogue path is taken", wait_for(lambda: (notice() or [""])[0] == "Path updated", 5), notice())
click_ok()
check("the Lightroom Classic card is ready with its custom path",
      wait_for(lambda: w.run(CARDS)[0][1:] == [True, "Adobe Lightroom Classic (custom path)", "Ready to scan"], 5), w.run(CARDS))
shots += pictures("library-scan")
record_statuses()
w.click("#libraries-grid .library-card.detected .library-scan-btn")
# Consent is asked only while results are stored; either way the scan screen or Results comes next.
if wait_for(lambda: shown("consent-modal") or shown("scanning-screen") or results_open(), 10) \
        and shown("consent-modal"):
    w.click("#btn-consent-yes")
check("the catalogue scan reaches Results", wait_for(results_open, 60), [w.run(ACTIVE), statuses()])
seen = statuses()
check("the catalogue run read, fingerprinted and completed",
      seen[:1] == ["Reading catalog..."] and "Computing fingerprints..." in seen and seen[-1] == "Scan Complete!", seen)
check("Results holds the catalogue's planted groups",
      groups_of(w.call("get_similar_photos", {"threshold": 9})) == expected("similar"),
      groups_of(w.call("get_similar_photos", {"threshold": 9})))
check("the scan is recorded as a Lightroom Classic scan",
      (w.call("get_scan_metadata").get("ok") or {}).get("scan_type") == "lightroom_classic", w.call("get_scan_metadata"))

# --- a Photos library folder without its database
w.click('.nav-item[data-tab="library-scan"]')
wait_for(lambda: len(w.run(CARDS)) == 3, 10)
set_chooser_answer(photos_library)
w.click("#btn-add-photos-library")
wait_for(lambda: (notice() or [""])[0] == "Path updated", 5)
click_ok()
check("the Photos card is ready", wait_for(lambda: w.run(CARDS)[2][1] is True, 5), w.run(CARDS))
record_statuses()
w.click("#libraries-grid .library-card:nth-child(3) .library-scan-btn")
check("stored results ask for consent", wait_for(lambda: shown("consent-modal"), 5))
w.click("#btn-consent-yes")
missing_db = os.path.join(photos_library, "database", "Photos.sqlite")
check("the scan ends in its Scan Failed notice",
      wait_for(lambda: notice() == ["Scan Failed", f"Photos database not found at: {missing_db}"], 30), notice())
check("the scanning screen shows the failure", text("scan-status") == "Scan Failed"
      and text("scan-progress") == f"Photos database not found at: {missing_db}")
shots.append(w.screenshot("library-scan-failed-dark.png"))
click_ok()
check("Library Scan is back once the notice is closed",
      wait_for(lambda: w.run(ACTIVE) == ["library-scan"] and shown("library-scan-view") and not shown("scanning-screen"), 5),
      w.run(ACTIVE))

check("pictures saved", all(os.path.getsize(p) > 10000 for p in shots), shots)
print("pictures:", " ".join(shots))
status = w.close()
check("the window closes cleanly", status == "0", status)
finish("scan view")
