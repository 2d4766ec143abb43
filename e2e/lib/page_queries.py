"""Scripts that several window checks run in the page (each through Window.run)."""

# True when the element with the given id is in the document and neither hidden nor undisplayed.
SHOWN = "const e = document.getElementById(arguments[0]); return !!e && getComputedStyle(e).display !== 'none'" \
        " && !e.classList.contains('hidden');"
# The data-tab of each highlighted sidebar item.
ACTIVE_TABS = "return [...document.querySelectorAll('.nav-item.active')].map((n) => n.dataset.tab);"
# [title, text] of the notice on screen, or null.
NOTICE = """const m = document.getElementById('notify-modal');
    return m.classList.contains('hidden') ? null
      : [document.getElementById('notify-modal-title').textContent, document.getElementById('notify-modal-text').textContent];"""
# The heading of the Results view's empty state, if any.
EMPTY_RESULTS = "const h = document.querySelector('#empty-results-message h3'); return h && h.textContent;"

# The focused element's id (or class), or null when nothing but the body has the focus.
FOCUSED = "const a = document.activeElement; return a && a !== document.body ? (a.id || a.className) : null;"
# Whether the focus is inside the element with the given id.
INSIDE = "return document.getElementById(arguments[0]).contains(document.activeElement);"
# The first group card the Results list shows.
FIRST_CARD = "#results-list .duplicate-group:not([style*='none'])"
# Whether every thumbnail the Results list shows has its picture.
THUMBNAILS_LOADED = """const boxes = [...document.querySelectorAll("#results-list .duplicate-group:not([style*='none']) .thumbnail")]
    .filter((b) => b.closest('.thumbnail-card').style.display !== 'none');
    return boxes.length > 0 && boxes.every((b) => b.classList.contains('loaded'));"""
# What the Results list draws, when its shown cards cover the viewport (to its end near the bottom
# of the list): the offset and, per card, its number, first photo and top; null while the list has
# not yet been drawn for where it is scrolled to. Waited on until it holds still (wait_stable).
LIST_DRAWN = """const v = document.getElementById('results-virtualizer');
    const cards = [...document.querySelectorAll('#results-list .duplicate-group')].filter((c) => c.style.display !== 'none');
    if (!v || cards.length === 0) return null;
    const box = v.getBoundingClientRect();
    const rects = cards.map((c) => c.getBoundingClientRect());
    const top = Math.min(...rects.map((r) => r.top));
    const bottom = Math.max(...rects.map((r) => r.bottom));
    const atEnd = v.scrollTop + v.clientHeight >= v.scrollHeight - 1;
    if ((v.scrollTop > 0 && top > box.top + 1) || (bottom < box.bottom - 1 && !atEnd)) return null;
    return [v.scrollTop, cards.map((c, i) => [c.querySelector('.group-number')?.textContent,
      c.querySelector('.thumbnail-card')?.dataset.path, Math.round(rects[i].top)])];"""
