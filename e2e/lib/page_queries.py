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
