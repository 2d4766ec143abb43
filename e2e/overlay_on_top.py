"""What is drawn on top has the focus and takes the clicks: an update offer that arrives while About
or the large preview is shown waits beneath it. While it waits, the focused control is the one drawn
at its own centre, About's close button and the preview's arrows and close button answer real
pointer clicks, and a click where the hidden offer's "Download Update" lies does not answer it. Once
the cover is closed the offer is seen, focused, and answers a real click. Saves pictures of both."""
import os

from harness import SCRATCH, Window, check, finish, mq, present, wait_for, wait_for_driver, x_click
from page_queries import FIRST_CARD, FOCUSED, INSIDE, SHOWN, THUMBNAILS_LOADED
from photos import make_planted_folder
from update_server import UpdateServer, start_update_server

# The element the window draws at the centre of `node`. Inert parts of the page are passed over by
# hit testing, so they are taken out of it for the question and put back at once.
DRAWN_AT = """function drawnAt(node) {
      const r = node.getBoundingClientRect();
      const inert = [...document.querySelectorAll('[inert]')];
      for (const n of inert) n.inert = false;
      const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
      for (const n of inert) n.inert = true;
      return hit;
    }
"""
# Whether the focused control is what the window draws at its centre.
DRAWN_AT_CENTRE = DRAWN_AT + """const a = document.activeElement;
    if (!a || a === document.body) return false;
    const hit = drawnAt(a);
    return !!hit && (hit === a || a.contains(hit));"""
# The id of the overlay drawn at the centre of the element with the given id (inert parts included).
DRAWN_OVER = DRAWN_AT + """return drawnAt(document.getElementById(arguments[0]))
      ?.closest('.modal-overlay, .lightbox-overlay')?.id ?? null;"""
CENTRE = """const e = document.getElementById(arguments[0]);
    if (!e) return null;
    const r = e.getBoundingClientRect();
    return [r.x + r.width / 2 + window.screenX, r.y + r.height / 2 + window.screenY];"""
CHECK_BUTTON = "const b = document.getElementById('btn-check-updates'); return [b.disabled, b.textContent];"
FILENAME = "return document.getElementById('lightbox-filename').textContent;"


def real_click(window, element_id):
    x, y = present(f"{element_id} is on the page", window.run(CENTRE, element_id))
    x_click(x, y)


def shown(window, element_id):
    return window.run(SHOWN, element_id)


def waits_beneath(window, cover_id, label):
    check(f"{label}: the offer is drawn beneath it", window.run(DRAWN_OVER, "btn-update-later") == cover_id,
          window.run(DRAWN_OVER, "btn-update-later"))
    check(f"{label}: the focus stays in it", window.run(INSIDE, cover_id), window.run(FOCUSED))
    check(f"{label}: the focused control is what is drawn at its centre", window.run(DRAWN_AT_CENTRE),
          window.run(FOCUSED))


def offer_arrives_under(window, label, open_cover, cover_id, first_focus, picture):
    """Starts a check, shows the cover with `open_cover`, then lets the answer go: the offer arrives
    beneath the cover, which keeps the focus on `first_focus`."""
    UpdateServer.answer.clear()
    asked = len(UpdateServer.requests)
    window.click('.nav-item[data-tab="settings"]')
    window.click("#btn-check-updates")
    check(f"{label}: the check asks the server", wait_for(lambda: len(UpdateServer.requests) > asked, 10))
    open_cover()
    check(f"{label}: it opens", wait_for(lambda: shown(window, cover_id), 5))
    UpdateServer.answer.set()
    check(f"{label}: the offer arrives", wait_for(lambda: shown(window, "update-modal"), 10))
    check(f"{label}: {first_focus} keeps the focus", wait_for(lambda: window.run(FOCUSED) == first_focus, 5),
          window.run(FOCUSED))
    waits_beneath(window, cover_id, label)
    window.screenshot(picture)


def offer_takes_over(window, label):
    check(f"{label}: the offer takes the focus on Later",
          wait_for(lambda: window.run(FOCUSED) == "btn-update-later", 5), window.run(FOCUSED))
    check(f"{label}: and is drawn there", window.run(DRAWN_AT_CENTRE))
    check(f"{label}: the check still waits for the answer", window.run(CHECK_BUTTON) == [True, "Checking..."],
          window.run(CHECK_BUTTON))
    real_click(window, "btn-update-later")
    check(f"{label}: a real click on Later answers the offer",
          wait_for(lambda: not shown(window, "update-modal") and window.run(CHECK_BUTTON) == [False, "Check for updates"], 5),
          window.run(CHECK_BUTTON))
    check(f"{label}: nothing is left inert", window.run("return document.querySelectorAll('[inert]').length") == 0)


folder = os.path.join(SCRATCH, "photos")
make_planted_folder(folder)
mq("scan_folders", {"folders": [folder]})
mq("compute_hashes", {"similarityNeeded": True, "similarityThreshold": 9, "scanType": "system_scan", "scanMode": "similar"})

start_update_server()

wait_for_driver()
window = Window()
window.wait_until_loaded()
window.wait_until_settled()


# --- About.
offer_arrives_under(window, "About", lambda: window.click("#btn-about"), "about-modal", "about-close",
                    "overlay-on-top-about.png")
# A click where the hidden "Download Update" lies lands on About, never on the offer.
seen = window.inputs()
real_click(window, "btn-update-download")
check("About: a click over the hidden Download Update leaves the offer unanswered",
      window.after_input(seen) and shown(window, "update-modal") and window.run(CHECK_BUTTON) == [True, "Checking..."],
      window.run(CHECK_BUTTON))
check("About: the click landed on About, which stays open", shown(window, "about-modal"))
waits_beneath(window, "about-modal", "About, after that click")
real_click(window, "about-close")
check("About: a real click on its close button closes it", wait_for(lambda: not shown(window, "about-modal"), 5))
offer_takes_over(window, "About")


# --- The large preview over Results. The groups are shown once before the check starts: the server
# holds its answer for a few seconds only, too short for a first load of the list on a busy machine.
window.click('.nav-item[data-tab="results"]')
check("Results shows the groups", wait_for(lambda: window.run(THUMBNAILS_LOADED), 15))


def open_preview():
    window.click('.nav-item[data-tab="results"]')
    window.click(f"{FIRST_CARD} .preview-btn")


offer_arrives_under(window, "preview", open_preview, "preview-lightbox", "lightbox-close",
                    "overlay-on-top-preview.png")
first = window.run(FILENAME)
real_click(window, "lightbox-next")
check("preview: a real click on Next steps on", wait_for(lambda: window.run(FILENAME) not in ("", first), 5),
      window.run(FILENAME))
real_click(window, "lightbox-prev")
check("preview: a real click on Previous steps back", wait_for(lambda: window.run(FILENAME) == first, 5),
      window.run(FILENAME))
check("preview: the offer still waits", shown(window, "update-modal") and shown(window, "preview-lightbox"))
check("preview: the focused control is what is drawn at its centre", window.run(DRAWN_AT_CENTRE), window.run(FOCUSED))
real_click(window, "lightbox-close")
check("preview: a real click on its close button closes it", wait_for(lambda: not shown(window, "preview-lightbox"), 5))
offer_takes_over(window, "preview")

window.close()
finish("overlay on top")
