"""Every sidebar item keeps one line, active or not, in the dark and the light theme, with the window
maximised and at a narrow size: each item in turn is made active and every item's height must be
the height of an item at rest, its label one line inside the item. Saves a picture of the sidebar
with "Empty Folders" active in each theme under build/."""
from harness import Window, check, finish, wait_for, wait_for_driver
from page_queries import ACTIVE_TABS

TABS = ["dashboard", "library-scan", "results", "empty-cleaner", "settings"]
THEME = "return document.documentElement.getAttribute('data-theme') || 'dark';"
# Per item: its tab, height, the number of lines its label's text takes, and whether the text
# ends inside the item's border box.
ITEMS = """
    return [...document.querySelectorAll('.nav-item')].map((item) => {
      const box = item.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(item.querySelector('.nav-label'));
      const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      return [item.dataset.tab, box.height, lines, range.getBoundingClientRect().right <= box.right];
    });"""
SETTLED = "return [...document.querySelectorAll('.nav-item')].every((item) => item.getAnimations().length === 0);"


def check_every_tab(window, where):
    # The resting height: an item that is not active (Results, while System Scan is).
    window.click('.nav-item[data-tab="dashboard"]')
    wait_for(lambda: window.run(ACTIVE_TABS) == ["dashboard"] and window.run(SETTLED), 5)
    rest = dict((t, h) for t, h, _, _ in window.run(ITEMS))["results"]
    for tab in TABS:
        window.click(f'.nav-item[data-tab="{tab}"]')
        # The items change over .2 s (weight, border): measure once they are at rest.
        wait_for(lambda: window.run(ACTIVE_TABS) == [tab] and window.run(SETTLED), 5)
        items = window.run(ITEMS)
        check(f"{where}, {tab} active: every item {rest} px high, one line inside its box",
              window.run(ACTIVE_TABS) == [tab] and all(h == rest and n == 1 and inside for _, h, n, inside in items),
              items)
    if where.endswith("maximised"):
        window.click('.nav-item[data-tab="empty-cleaner"]')
        window.screenshot(f"sidebar-nav-{window.run(THEME)}.png")


wait_for_driver()
window = Window()
window.wait_until_loaded()
window.wait_until_settled()
for size in ["maximised", "narrow"]:
    if size == "narrow":
        window.post("/window/rect", {"width": 640, "height": 480})
        check("the window narrows to 640 px", wait_for(lambda: window.run("return innerWidth") <= 640, 5),
              window.run("return innerWidth"))
    for _ in range(2):
        check_every_tab(window, f"{window.run(THEME)} theme, {size}")
        theme = window.run(THEME)
        window.click("#theme-switch")
        wait_for(lambda: window.run(THEME) != theme, 5)
window.close()

finish("sidebar navigation")
