"""Real pointer and key input aimed at page elements: each lookup answers None when the element is
missing, hidden or has no size, and each action then does nothing and answers False, so that a check
that falls short reports its own FAIL line instead of the script dying on a None."""
import time

from harness import x_click, x_key

TAB, RETURN, ESCAPE = 0xFF09, 0xFF0D, 0xFF1B

# The centre of the first element matching a selector (or with that id), in window coordinates, and
# the window's place on the screen; null when it is missing or not drawn.
CENTRE = """const e = document.getElementById(arguments[0]) ?? document.querySelector(arguments[0]);
    if (!e) return null;
    const r = e.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return null;
    return [r.left + r.width / 2, r.top + r.height / 2, window.screenX, window.screenY];"""
# The same for the picture of the shown photo with the given path.
PICTURE_CENTRE = """const slot = [...document.querySelectorAll('#results-list .thumbnail-card')].find((s) =>
      s.dataset.path === arguments[0] && s.style.display !== 'none'
      && s.closest('.duplicate-group').style.display !== 'none');
    if (!slot) return null;
    const r = slot.querySelector('.thumbnail').getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return null;
    return [r.left + r.width / 2, r.top + r.height / 2, window.screenX, window.screenY];"""


def _click(place, button):
    if not place:
        return False
    x, y, ox, oy = place
    x_click(ox + x, oy + y, button=button)
    return True


def click_element(window, selector, button=1):
    """A real click at the centre of the element (an id or a selector); False when it is not drawn."""
    return _click(window.run(CENTRE, selector), button)


def right_click_photo(window, path):
    """A real right click on the picture of the shown photo with this path; False when none is drawn."""
    return _click(window.run(PICTURE_CENTRE, path), 3)


def press_key(keysym, pause=0.1):
    """A real press and release of one key, then a short pause for the page to take it."""
    x_key(keysym)
    time.sleep(pause)
