"""A Delete that would leave a group with no photo says so, in the real window: "Keep Largest" keeps
one photo in each of three groups of byte copies (two, three and four copies); the kept photo of the
group of four goes to the Trash from its own menu; the toolbar Delete of the six photos still marked
then warns that one group will have no photo left, and still deletes them when confirmed. Saves a
picture of that confirmation under build/."""
import os
import urllib.parse

from harness import SCRATCH, Window, check, finish, mq, present, wait_for, wait_for_driver, x_click
from page_queries import EMPTY_RESULTS, SHOWN
from photos import add_sized_groups

TRASH_INFO = os.path.join(os.environ["XDG_DATA_HOME"], "Trash", "info")


def trashed_paths():
    names = sorted(os.listdir(TRASH_INFO)) if os.path.isdir(TRASH_INFO) else []
    return sorted(urllib.parse.unquote(line[5:].strip()) for name in names
                  for line in open(os.path.join(TRASH_INFO, name)) if line.startswith("Path="))


# Per shown card: [path, marked] of each shown slot.
MARKS = """
    return [...document.querySelectorAll('#results-list .duplicate-group')]
      .filter((c) => c.style.display !== 'none')
      .map((c) => [...c.querySelectorAll('.thumbnail-card')].filter((s) => s.style.display !== 'none')
        .map((s) => [s.dataset.path, s.querySelector('.thumbnail-checkbox').classList.contains('checked')]));"""
# Brings a photo's thumbnail into view; false when no card shows it.
SCROLL_TO = """
    const slot = [...document.querySelectorAll('#results-list .thumbnail-card')].find((s) => s.dataset.path === arguments[0]);
    if (!slot) return false;
    slot.querySelector('.thumbnail').scrollIntoView({ block: 'center' });
    return true;"""
# The screen position of the middle of a photo's thumbnail, or null.
THUMB_AT = """
    const slot = [...document.querySelectorAll('#results-list .thumbnail-card')].find((s) => s.dataset.path === arguments[0]);
    if (!slot) return null;
    const r = slot.querySelector('.thumbnail').getBoundingClientRect();
    return [r.x + r.width / 2 + window.screenX, r.y + r.height / 2 + window.screenY];"""
TEXT = "return document.getElementById('action-modal-text').textContent"

folder = os.path.join(SCRATCH, "photos")
add_sized_groups(folder)
found = mq("scan_folders", {"folders": [folder]})
mq("compute_hashes", {"similarityNeeded": False, "similarityThreshold": None, "scanType": "system_scan",
                      "scanMode": "exact"})
check("the scan records the 9 drawn photos", found["images_found"] == 9, found)

wait_for_driver()
window = Window()
window.wait_until_loaded()
window.wait_until_settled()
window.click('.nav-item[data-tab="results"]')
check("Results opens on three groups of 2, 3 and 4",
      wait_for(lambda: sorted(len(c) for c in window.run(MARKS)) == [2, 3, 4], 15), window.run(MARKS))

window.click("#btn-auto-select")
wait_for(lambda: window.run(SHOWN, "bulk-select-modal"), 5)
window.click('.rule-option[data-rule="keep-largest"]')
check("Keep Largest applies", wait_for(lambda: not window.run(SHOWN, "bulk-select-modal"), 10))
cards = window.run(MARKS)
check("and keeps one photo per group", [sum(not m for _, m in c) for c in cards] == [1, 1, 1], cards)
four = present("a group of four is shown", next((c for c in cards if len(c) == 4), None), cards)
kept = present("with a photo kept", next((p for p, m in four if not m), None), four)

# The kept photo of the group of four goes to the Trash from its own menu (a real right-click), once
# the list has been drawn where the scroll took it.
present("its thumbnail is in the list", window.run(SCROLL_TO, kept), window.run(MARKS))
window.wait_until_list_drawn()
x, y = present("its thumbnail is in the list", window.run(THUMB_AT, kept), window.run(MARKS))
x_click(x, y, button=3)
check("its menu opens", wait_for(lambda: window.run(SHOWN, "custom-context-menu"), 5))
window.click("#menu-delete")
check("the Trash asks first", wait_for(lambda: window.run(SHOWN, "action-modal"), 5))
text = window.run(TEXT)
check("without a warning: the group keeps three photos",
      text == "This photo will be sent to Trash. You can restore it from there if needed.", text)
window.click("#btn-action-yes")
check("the kept photo leaves the list",
      wait_for(lambda: sorted(len(c) for c in window.run(MARKS)) == [2, 3, 3], 15), window.run(MARKS))
check("and is in the Trash", trashed_paths() == [kept], trashed_paths())
marked = [p for c in window.run(MARKS) for p, m in c if m]
check("six photos stay marked", len(marked) == 6 and
      window.run("return document.getElementById('selection-count').textContent") == "6", marked)
# The Trash is over (counts refreshed) only once the page has no command waiting; until then the
# toolbar takes no other action.
window.wait_until_idle()

window.click("#btn-delete-selected")
check("Delete asks first", wait_for(lambda: window.run(SHOWN, "action-modal"), 5))
text = window.run(TEXT)
check("and says that one group will have no photo left", text == (
    "6 photos will be permanently deleted from your disk. This cannot be undone.\n"
    "1 group will have no photo left."), text)
window.screenshot("results-emptied-group-confirm.png")
window.click("#btn-action-yes")
heading = wait_for(lambda: window.run(EMPTY_RESULTS), 20)
check("the Delete still goes ahead", heading == "All duplicates handled!", heading)
left = set(os.listdir(folder))
check("the six marked photos are gone, the kept ones of the other groups stay",
      len(left) == 2 and not left & {os.path.basename(p) for p in marked}, sorted(left))
window.close()

finish("emptied group")
