"""Results view benchmark in the real window over a store of exact-duplicate groups (filled by
results_window.sh). Prints, for the Results click, the time to the first drawn card, to the first
shown thumbnail and to every on-screen thumbnail; and, for scroll steps (real wheel notches through
the X server, and long jumps), the time the page spends on one step: the scroll handler with its
render, plus the style and layout of the rebound cards. Goals: first card < 300 ms, first
thumbnails < 1 s, a scroll step within one 16 ms frame."""
import os
import statistics
import time

from harness import Window, wait_for, wait_for_driver, x_click

GROUPS = int(os.environ.get("MQ_BENCH_GROUPS", "10000"))
REOPENS = 5
NOTCHES = 60
JUMPS = 20

# Clicks the Results tab and watches every frame until every on-screen thumbnail has arrived. The
# bridge's call and reply events and a watch on the list split the time to the first card into the
# group command (native side and transfer), the page's work until a card is bound, and the frame.
OPEN = """
const done = arguments[arguments.length - 1];
const list = document.getElementById('results-list');
const view = document.getElementById('results-virtualizer');
const shown = (node) => node.style.display !== 'none';
let card = null, first = null, all = null, asked = null, answered = null, bound = null;
const groupCall = (e) => { if (asked === null && e.detail.includes('"get_exact_duplicates"')) asked = performance.now(); };
const groupReply = (e) => { if (asked !== null && answered === null) answered = performance.now(); };
document.addEventListener('mq:call', groupCall, true);
document.addEventListener('mq:reply', groupReply, true);
const watch = new MutationObserver(() => {
  if (bound === null && [...list.children].some(shown)) bound = performance.now();
});
watch.observe(list, { attributes: true, subtree: true, attributeFilter: ['style'] });
const t0 = performance.now();
const tick = () => {
  const now = performance.now();
  const cards = [...list.children].filter(shown);
  if (card === null && cards.length > 0) card = now;
  if (card !== null) {
    const bottom = view.getBoundingClientRect().bottom;
    const slots = cards.filter((c) => c.getBoundingClientRect().top < bottom)
      .flatMap((c) => [...c.querySelectorAll('.thumbnail-card')].filter(shown));
    const ready = slots.filter((s) => {
      const box = s.querySelector('.thumbnail');
      const img = box.querySelector('img');
      return box.classList.contains('loaded') && img.complete && img.naturalWidth > 0;
    }).length;
    if (first === null && ready > 0) first = now;
    if (all === null && slots.length > 0 && ready === slots.length) all = now;
  }
  if (all !== null || now - t0 > 15000) {
    watch.disconnect();
    document.removeEventListener('mq:call', groupCall, true);
    document.removeEventListener('mq:reply', groupReply, true);
    const at = (t) => (t === null ? null : t - t0);
    done({ card: at(card), first: at(first), all: at(all), asked: at(asked), answered: at(answered), bound: at(bound),
      groups: document.querySelector('#results-stats .stat-item .value')?.textContent });
  } else {
    requestAnimationFrame(tick);
  }
};
document.querySelector('.nav-item[data-tab="results"]').click();
requestAnimationFrame(tick);
"""

# Probes around the page's own scroll handler: a capturing listener on the document runs before it,
# a listener added to the container after it runs after it; the second also forces the style and
# layout that the frame would do next. Every frame's interval is recorded too.
PROBES = """
const list = document.getElementById('results-list');
const view = document.getElementById('results-virtualizer');
const signature = () => list.style.transform + ':' + [...list.children].filter((c) => c.style.display !== 'none').length;
let t0 = 0, before = '';
window.__steps = [];
window.__frames = [];
document.addEventListener('scroll', (e) => { if (e.target === view) { t0 = performance.now(); before = signature(); } }, true);
view.addEventListener('scroll', () => {
  const t1 = performance.now();
  void list.offsetHeight;
  const t2 = performance.now();
  window.__steps.push({ handler: t1 - t0, total: t2 - t0, rebound: signature() !== before, top: view.scrollTop });
});
let last = performance.now();
window.__recording = true;
const frame = (t) => { window.__frames.push(t - last); last = t; if (window.__recording) requestAnimationFrame(frame); };
requestAnimationFrame(frame);
return [view.scrollHeight, view.clientHeight];
"""

JUMP = """
const view = document.getElementById('results-virtualizer');
view.scrollTop += arguments[0];
view.dispatchEvent(new Event('scroll'));
return view.scrollTop;"""


def ms(v):
    return "—" if v is None else f"{v:.0f} ms"


def summary(values):
    if not values:
        return "no samples"
    values = sorted(values)
    p95 = values[min(len(values) - 1, int(len(values) * 0.95))]
    return f"median {statistics.median(values):.1f} ms, p95 {p95:.1f} ms, max {values[-1]:.1f} ms (n={len(values)})"


def take_steps(window):
    steps = window.run("const s = window.__steps; window.__steps = []; return s;")
    frames = window.run("const f = window.__frames; window.__frames = []; return f;")
    return steps, frames


def report_steps(label, steps, frames):
    rebound = [s["total"] for s in steps if s["rebound"]]
    print(f"{label}: {len(steps)} scroll events, {len(rebound)} rebinding the cards", flush=True)
    print(f"  step (handler + render + style/layout), all events: {summary([s['total'] for s in steps])}")
    print(f"  step, events that rebound the cards:                {summary(rebound)}")
    print(f"    of which the page's handler and render:           {summary([s['handler'] for s in steps if s['rebound']])}")
    long = [f for f in frames[1:] if f > 16.7 * 1.5]
    print(f"  frame intervals while scrolling: {summary(frames[1:])}; {len(long)} over 25 ms", flush=True)
    return rebound


wait_for_driver()
# A first window opens Results once and closes: the scratch HOME starts without the font caches
# that every installed system has, and building them would be counted against the page.
window = Window()
window.wait_until_loaded()
window.wait_until_settled()
window.run_async(OPEN)
window.close()

window = Window()
window.wait_until_loaded()
window.wait_until_settled()
print(f"Results over {GROUPS:,} exact-duplicate groups ({2 * GROUPS:,} photos)", flush=True)

opens = []
for run in range(1 + REOPENS):
    if run > 0:
        window.click('.nav-item[data-tab="settings"]')
        time.sleep(0.5)
    r = window.run_async(OPEN)
    opens.append(r)
    kind = "first open in this window" if run == 0 else f"again #{run}"
    split = ""
    if None not in (r["asked"], r["answered"], r["bound"], r["card"]):
        split = (f"  (group command {r['answered'] - r['asked']:.0f} ms, page until bound"
                 f" {r['bound'] - r['answered']:.0f} ms, to the frame {r['card'] - r['bound']:.0f} ms)")
    print(f"  {kind:26} first card {ms(r['card'])}, first thumbnail {ms(r['first'])},"
          f" all on-screen thumbnails {ms(r['all'])}{split}", flush=True)
    time.sleep(1.0)
print(f"  [Total Groups {opens[0]['groups']}]")
median = lambda key: statistics.median(o[key] for o in opens)
print(f"Results click -> first card: median {ms(median('card'))}, worst {ms(max(o['card'] for o in opens))}"
      f" (goal < 300 ms); of which the group command {ms(median('answered') - median('asked'))}")
print(f"Results click -> first thumbnail: median {ms(median('first'))}, worst {ms(max(o['first'] for o in opens))};"
      f" all on-screen: median {ms(median('all'))} (goal < 1000 ms)", flush=True)

height, client = window.run(PROBES)
origin = window.run("const r = document.getElementById('results-virtualizer').getBoundingClientRect();"
                    "return [window.screenX + r.left + r.width / 2, window.screenY + r.top + r.height / 2];")
# Real wheel notches, some close together (no settle between them), some apart (each settles and
# loads its thumbnails).
for i in range(NOTCHES):
    x_click(origin[0], origin[1], button=5)
    time.sleep(0.12 if i % 3 else 0.3)
time.sleep(0.5)
wheel_steps, wheel_frames = take_steps(window)
wheel = report_steps("Wheel notches", wheel_steps, wheel_frames)
deltas = sorted({round(b["top"] - a["top"]) for a, b in zip(wheel_steps, wheel_steps[1:])})
print(f"  offsets moved per event: {deltas[:8]}", flush=True)

# Long jumps (a drag of the scroll bar): each is a fast step with a wide overscan.
for _ in range(JUMPS):
    window.run(JUMP, 1500)
    time.sleep(0.1)
time.sleep(0.5)
jump_steps, jump_frames = take_steps(window)
jumps = report_steps("Jumps of 1,500 px", jump_steps, jump_frames)

# The end of the list.
window.run("const v = document.getElementById('results-virtualizer'); v.scrollTop = v.scrollHeight;"
           "v.dispatchEvent(new Event('scroll')); return true;")
last = wait_for(lambda: window.run(
    "return [...document.querySelectorAll('#results-list .group-number')].map((n) => n.textContent)"
    ".includes(arguments[0])", f"Group {GROUPS} of {GROUPS}"), 5)
cards = window.run("return document.querySelectorAll('.duplicate-group').length")
print(f"the last group is reachable: {bool(last)}; the page holds {cards} cards")
window.run("window.__recording = false; return true;")
worst = max(wheel + jumps) if wheel + jumps else None
print(f"Scroll step render: worst rebinding step {ms(worst)} (goal <= 16 ms)")
window.close()
