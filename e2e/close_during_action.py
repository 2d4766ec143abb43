"""Closing the window while a Trash runs: 4,000 copies of 1,000 small photos go to the Trash (a
Trash of 1,000 takes well under a tenth of a second on a fast machine, too short to close into
reliably), and the window is closed part-way: once by the page's own window_close on the first
progress event, once by SIGTERM to the process as soon as the first file reaches the Trash (on what
the first close left). Each time the process
must end by itself, and then the Trash, the store and the history must agree: every .trashinfo has
its file and every file its .trashinfo, the trashed photos have no records while every other photo
keeps its own, and one new history entry counts exactly the trashed files."""
import os
import signal
import sqlite3
import urllib.parse
import urllib.request

from harness import SCRATCH, STATUS_FILE, Window, check, finish, mq, request, wait_for, wait_for_driver
from photos import make_copy_groups

TRASH = os.path.join(os.environ["XDG_DATA_HOME"], "Trash")
STORE = os.path.join(os.environ["XDG_DATA_HOME"], "com.kem.marlowquint", "library.db")
PID_FILE = os.path.join(SCRATCH, "app.pid")


def names_in(folder):
    return set(os.listdir(folder)) if os.path.isdir(folder) else set()


def trash_state():
    """The paths the Trash's records name, and the records and files that lack their other half."""
    infos = {n[: -len(".trashinfo")] for n in names_in(os.path.join(TRASH, "info")) if n.endswith(".trashinfo")}
    files = names_in(os.path.join(TRASH, "files"))
    paths = set()
    for name in infos:
        with open(os.path.join(TRASH, "info", name + ".trashinfo")) as f:
            for line in f:
                if line.startswith("Path="):
                    paths.add(urllib.parse.unquote(line[5:].strip()))
    return paths, sorted(infos - files), sorted(files - infos)


def store_state():
    """The stored photo paths and the history rows (type, file count, success count), oldest first."""
    db = sqlite3.connect(f"file:{urllib.request.pathname2url(STORE)}?mode=ro", uri=True, timeout=10)
    try:
        photos = {row[0] for row in db.execute("SELECT path FROM photos")}
        history = [tuple(r) for r in db.execute(
            "SELECT action_type, file_count, success_count FROM action_history ORDER BY id")]
    finally:
        db.close()
    return photos, history


def ended():
    return os.path.exists(STATUS_FILE) and open(STATUS_FILE).read().strip() != ""


def start_trash(window, paths, close_on_progress=False):
    """Starts the Trash of `paths` from the page, as its Move to Trash does, without waiting for it.
    With `close_on_progress` the page sends window_close itself on the first progress event (the
    first tick comes 50 ms into the action), free of the driver's delays."""
    window.run("""
        const [paths, closeOnProgress] = arguments;
        const api = window.__MARLOWQUINT__;
        const start = () => api.invoke('delete_files', { paths, permanent: false });
        if (!closeOnProgress) return start(), true;
        let closing = false;
        const handler = api.transformCallback(() => {
          if (!closing) api.invoke('window_close');
          closing = true;
        });
        api.invoke('plugin:event|listen', { event: 'file-op-progress', handler }).then((id) => {
          api.registerListener('file-op-progress', id, handler);
          start();
        });
        return true;""", paths, close_on_progress)


def first_file_trashed(trashed_before):
    """Waits until the Trash holds one more file than it held before."""
    wait_for(lambda: len(names_in(os.path.join(TRASH, "files"))) > trashed_before, 30, step=0.001)


def close_from_page(window, paths, trashed_before):
    start_trash(window, paths, close_on_progress=True)


def close_by_sigterm(window, paths, trashed_before):
    pid = int(open(PID_FILE).read())
    start_trash(window, paths)
    first_file_trashed(trashed_before)
    os.kill(pid, signal.SIGTERM)


def round_of(label, paths, close):
    """One window: the Trash of `paths`, closed part-way by `close`. Answers the paths trashed, the
    paths left, the stored paths and the history."""
    trashed_before, _, _ = trash_state()
    wait_for_driver()
    window = Window()
    window.wait_until_loaded()
    selected = window.call("toggle_selection_batch", {"paths": paths, "selected": True})
    check(f"{label}: the photos are selected", "ok" in selected, selected)
    close(window, paths, len(trashed_before))
    check(f"{label}: the process ends by itself", wait_for(ended, 60))
    status = open(STATUS_FILE).read().strip() if ended() else "still running"
    check(f"{label}: with status 0", status == "0", status)
    try:
        request("DELETE", window.base, timeout=10)
    except Exception:
        pass

    trashed, infos_alone, files_alone = trash_state()
    check(f"{label}: every .trashinfo has its file", not infos_alone, infos_alone[:5])
    check(f"{label}: every trashed file has its .trashinfo", not files_alone, files_alone[:5])
    now = trashed - trashed_before
    check(f"{label}: the close came part-way through ({len(now)} of {len(paths)})", 0 < len(now) < len(paths),
          len(now))
    check(f"{label}: only photos asked for went to the Trash", now <= set(paths), sorted(now - set(paths))[:5])
    check(f"{label}: the trashed photos left their folder", not any(os.path.exists(p) for p in now))
    left = [p for p in paths if p not in now]
    check(f"{label}: the others stay in their folder", all(os.path.exists(p) for p in left))
    stored, history = store_state()
    check(f"{label}: the trashed photos' records are gone", not (now & stored), sorted(now & stored)[:5])
    check(f"{label}: the others' records stay", set(left) <= stored, sorted(set(left) - stored)[:5])
    return now, left, stored, history


# Groups of five byte copies; the Trash takes four of each group and keeps the first.
GROUPS, COPIES = 1000, 4
folder = os.path.join(os.environ["HOME"], "Pictures", "copies")
originals, copies = make_copy_groups(folder, GROUPS, COPIES)
found = mq("scan_folders", {"folders": [folder]})
check("the scan records every photo", found["images_found"] == GROUPS * (COPIES + 1), found)
mq("compute_hashes", {"similarityNeeded": False, "similarityThreshold": 9, "scanType": "system_scan",
                      "scanMode": "exact"})
sizes = sorted(len(g["photos"]) for g in mq("get_exact_duplicates", {}))
check("they form the groups of five", sizes == [COPIES + 1] * GROUPS, sizes[:10])

trashed, left, stored, history = round_of("window_close", copies, close_from_page)
check("window_close: one history entry counts the trashed photos", history == [("recycle", len(copies), len(trashed))],
      history)
check("window_close: the kept originals keep their records", set(originals) <= stored)

if len(left) > 1:
    trashed, _, stored, history = round_of("SIGTERM", left, close_by_sigterm)
    check("SIGTERM: one more history entry counts the photos it trashed",
          history[1:] == [("recycle", len(left), len(trashed))], history)
    check("SIGTERM: the kept originals keep their records", set(originals) <= stored)
else:
    check("SIGTERM: the first close left photos to trash", False, len(left))

finish("close during action")
