"""The Results view in the real window, over a store filled before the window starts: the groups of
a similar scan of drawn photos with their thumbnails, the header and stats, the two sort orders,
the X-Large size across a relaunch, and the thumbnails loaded again after leaving the tab. Saves
pictures of both themes and of the empty view under build/."""
import os
import time

from harness import SCRATCH, Window, check, finish, mq, present, wait_for, wait_for_driver, wait_for_stored
from photos import add_sized_groups, make_planted_folder


# The store is filled through the same commands the scan views send, in the scratch data folder.
folder = os.path.join(SCRATCH, "photos")
make_planted_folder(folder)
sized = add_sized_groups(folder)
found = mq("scan_folders", {"folders": [folder]})
mq("compute_hashes", {"similarityNeeded": True, "similarityThreshold": 9, "scanType": "system_scan",
                      "scanMode": "similar"})
check("the scan records the 19 drawn photos", found["images_found"] == 19, found)

CARDS = """
    return [...document.querySelectorAll('#results-list .duplicate-group')]
      .filter((c) => c.style.display !== 'none')
      .map((c) => ({
        number: c.querySelector('.group-number').textContent,
        count: parseInt(c.querySelector('.group-badge').textContent, 10),
        wasted: c.querySelector('.group-wasted').textContent,
        first: c.querySelector('.thumbnail-card').dataset.path.split('/').pop(),
        height: c.offsetHeight,
      }));"""
# The shown slots of the drawn cards, and the paths of those whose picture has arrived and decoded.
THUMBS = """
    const slots = [...document.querySelectorAll('#results-list .duplicate-group')]
      .filter((c) => c.style.display !== 'none')
      .flatMap((c) => [...c.querySelectorAll('.thumbnail-card')].filter((s) => s.style.display !== 'none'));
    const loaded = slots.filter((s) => {
      const box = s.querySelector('.thumbnail');
      const img = box.querySelector('img');
      return box.classList.contains('loaded') && img.complete && img.naturalWidth > 0;
    });
    return { shown: slots.length, loaded: loaded.map((s) => s.dataset.path) };"""
SOURCES = """
    return [...document.querySelectorAll('#results-list .duplicate-group')].filter((c) => c.style.display !== 'none')
      .flatMap((c) => [...c.querySelectorAll('.thumbnail-card')]).filter((s) => s.style.display !== 'none')
      .map((s) => s.querySelector('.thumbnail img').src);"""
# WebKit does not always send a scroll event for an offset set from script (a wheel always gets
# one), so the test sends it.
SCROLL = """
    const v = document.getElementById('results-virtualizer');
    v.scrollTop = arguments[0];
    v.dispatchEvent(new Event('scroll'));
    return [v.scrollTop, v.scrollHeight - v.clientHeight, v.clientHeight];"""
GROUPS = 7
PHOTOS_IN_GROUPS = 17


def choose(window, select, value):
    window.run("const s = document.getElementById(arguments[0]); s.value = arguments[1];"
               "s.dispatchEvent(new Event('change')); return true;", select, value)


def drawn_thumbs_loaded(window):
    """Waits until every shown slot of the drawn cards has its picture; answers their paths."""
    state = wait_for(lambda: (lambda t: t if t["shown"] > 0 and len(t["loaded"]) == t["shown"] else None)(
        window.run(THUMBS)), 20)
    return state["loaded"] if state else []


def every_card(window):
    """Scrolls the list from top to bottom and answers (cards of every group in list order, paths of
    every picture that arrived). The list binds only the groups near the viewport."""
    seen, pictures = {}, set()
    y = 0
    while True:
        top, bottom, height = window.run(SCROLL, y)
        window.wait_until_list_drawn()
        pictures.update(drawn_thumbs_loaded(window))
        for card in window.run(CARDS):
            seen[card["number"]] = card
        if top >= bottom:
            break
        y = top + height
    window.run(SCROLL, 0)
    window.wait_until_list_drawn()
    return [seen[n] for n in sorted(seen, key=lambda n: int(n.split()[1]))], pictures


def open_results(window):
    window.click('.nav-item[data-tab="results"]')
    return wait_for(lambda: len(window.run(CARDS)) > 0, 15)


def wasted_bytes(text):
    number, unit = text.split()[:2]
    return float(number) * {"B": 1, "KB": 1024, "MB": 1024 ** 2}[unit]


wait_for_driver()
window = Window()
window.wait_until_loaded()
window.wait_until_settled()
check("Results opens on the groups", open_results(window))
cards, pictures = every_card(window)
check("the list holds the 7 groups", [c["number"] for c in cards] == [f"Group {i} of 7" for i in range(1, 8)], cards)
check("every one of the 17 grouped photos shows its thumbnail", len(pictures) == PHOTOS_IN_GROUPS, sorted(pictures))

header = window.run("return [...document.querySelectorAll('.scan-meta-item')].map((i) =>"
                    " [i.querySelector('.meta-label').textContent, i.querySelector('.meta-value').textContent,"
                    " getComputedStyle(i).display])")
check("the header names the scan", [h[0:2] for h in header[1:]] ==
      [["Scan Type", "System Scan"], ["Scan Mode", "Similar"], ["Threshold", "9"]], header)
check("the threshold item is shown for a similar scan", header[3][2] == "flex", header)
check("the scan time starts with Today", header[0][1].startswith("Today, "), header)
stats = window.run("return [...document.querySelectorAll('#results-stats .stat-item')].map((i) => i.textContent)")
check("the stats count 7 groups and 10 redundant photos", stats[:2] == ["Total Groups7", "Redundant Photos10"], stats)
controls = window.run("""
    const card = [...document.querySelectorAll('.duplicate-group')].find((c) => c.style.display !== 'none');
    return ['.auto-select', '.show-more-btn', '.thumbnail-checkbox', '.preview-btn', '.scroll-arrow.scroll-left',
      '.scroll-arrow.scroll-right'].map((s) => !!card.querySelector(s));""")
check("a card carries its controls", all(controls), controls)
check("no more than 20 cards exist", window.run("return document.querySelectorAll('.duplicate-group').length") == 20)
drawn_thumbs_loaded(window)
window.screenshot("results-dark.png")

default_order = [c["first"] for c in cards]
choose(window, "group-sort", "wasted")
cards, _ = every_card(window)
wasted = [wasted_bytes(c["wasted"]) for c in cards]
check("Recoverable Space puts the most recoverable bytes first", wasted == sorted(wasted, reverse=True)
      and cards[0]["first"] == sized[0][0] and [c["first"] for c in cards] != default_order, cards)
choose(window, "group-sort", "count")
cards, pictures = every_card(window)
check("Photo Count puts the most photos first", [c["count"] for c in cards] == [4, 3, 2, 2, 2, 2, 2]
      and cards[0]["first"] in sized[2], cards)
check("the numbers follow the new order", [c["number"] for c in cards] == [f"Group {i} of 7" for i in range(1, 8)])
check("the sorted cards load their thumbnails again", len(pictures) == PHOTOS_IN_GROUPS, sorted(pictures))

TILE = """
    const box = document.querySelector('#results-list .duplicate-group:not([style*="none"]) .thumbnail');
    if (!box) return null;
    const r = box.getBoundingClientRect();
    return [Math.round(r.width), Math.round(r.height), box.closest('.thumbnail-card').offsetWidth];"""
before = window.run(TILE)
height_before = present("the sorted cards are shown", wait_for(lambda: window.run(CARDS), 5))[0]["height"]
choose(window, "thumbnail-size", "300")
check("X-Large makes tiles and slots 300 px", wait_for(lambda: window.run(TILE) == [300, 300, 300], 5),
      (before, window.run(TILE)))
grown = wait_for(lambda: (window.run(CARDS) or [{"height": 0}])[0]["height"] >= height_before + 150, 5)
check("X-Large makes the cards taller", grown, (height_before, window.run(CARDS)))
check("the size is stored", window.run("return localStorage.getItem('sc_thumbnail_size')") == "300")
drawn_thumbs_loaded(window)
window.screenshot("results-xlarge.png")

# Leaving the tab releases every picture; coming back fetches them again under new URLs.
old = window.run(SOURCES)
window.click('.nav-item[data-tab="settings"]')
present("the thumbnails have addresses", old)
revoked = wait_for(lambda: window.run_async("""
    const done = arguments[arguments.length - 1];
    fetch(arguments[0]).then(() => done(false), () => done(true));""", old[0]), 5)
check("leaving Results releases the thumbnails", revoked)
check("Results opens again", open_results(window))
check("coming back loads the thumbnails again", len(drawn_thumbs_loaded(window)) > 0, window.run(THUMBS))
new = window.run(SOURCES)
check("under new addresses", len(new) > 0 and not set(new) & set(old), (old[:2], new[:2]))

# The web view writes local storage to disk a moment later.
wait_for_stored("sc_thumbnail_size", "300")
wait_for_stored("sc_sort_preference", "count")
check("the window closes", window.close() == "0")

window = Window()
window.wait_until_loaded()
window.wait_until_settled()
check("Results shows the groups after a relaunch", open_results(window))
check("the X-Large size survives a relaunch", window.run("return document.getElementById('thumbnail-size').value") == "300"
      and wait_for(lambda: window.run(TILE) == [300, 300, 300], 5), window.run(TILE))
check("so does the sort order", window.run("return document.getElementById('group-sort').value") == "count"
      and (wait_for(lambda: window.run(CARDS), 5) or [{}])[0].get("count") == 4)
choose(window, "thumbnail-size", "144")
window.click("#theme-switch")
wait_for(lambda: window.run("return document.documentElement.getAttribute('data-theme')") == "light", 5)
time.sleep(0.3)
drawn_thumbs_loaded(window)
window.screenshot("results-light.png")

# An emptied store: the view says there is nothing to review.
window.call("clear_database")
window.click('.nav-item[data-tab="dashboard"]')
window.click('.nav-item[data-tab="results"]')
heading = wait_for(lambda: window.run(
    "const h = document.querySelector('#empty-results-message h3'); return h && h.textContent"), 10)
check("an empty store shows the empty message", heading == "No similar duplicates found", heading)
window.screenshot("results-empty-light.png")
window.click("#theme-switch")
window.screenshot("results-empty-dark.png")
window.close()

finish("results")
