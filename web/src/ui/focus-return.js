// Where the focus goes when an overlay closes and the control it came from can take it no more: a
// toolbar button disabled by the action it started, a photo's control removed with the photo. The
// focus must land on a control the user sees, never on the page body, from which the next Tab
// would start again at the title bar.

// The control standing in for `origin`, or null when the page has none. `trail` is the origin and
// its ancestors as they were when it had the focus, innermost first, so that a removed origin still
// has a place; `controls` are the controls that can take the focus now, in document order; `seen`
// tells whether the user sees one of them (scrolled out of view or covered, it is not).
//
// An area may name in data-focus-fallback a selector for the controls that take over from its own
// (the results toolbar names the photos' checkboxes, the photos being what its buttons act on): the
// first of those. Otherwise the nearest control, in the closest area around the origin that still
// holds one: the next after the origin, else the last before it; after a removed origin, whose
// place is lost, the area's first. Controls the user sees come before the others.
export function focusStandIn(origin, trail, controls, seen = () => true) {
  const others = controls.filter((node) => node !== origin);
  const answers = new Map();
  const seenOnce = (node) => {
    if (!answers.has(node)) answers.set(node, seen(node));
    return answers.get(node);
  };
  return pick(origin, trail, others, seenOnce) ?? pick(origin, trail, others, () => true);
}

function pick(origin, trail, controls, seen) {
  for (const area of trail) {
    const selector = area.dataset?.focusFallback;
    const named = selector ? controls.find((node) => node.matches(selector) && seen(node)) : undefined;
    if (named) return named;
  }
  for (const area of trail) {
    if (area === origin || !area.isConnected) continue;
    const inside = controls.filter((node) => area.contains(node) && seen(node));
    if (inside.length === 0) continue;
    if (!origin.isConnected) return inside[0];
    const after = inside.find((node) => origin.compareDocumentPosition(node) & Node.DOCUMENT_POSITION_FOLLOWING);
    return after ?? inside.at(-1);
  }
  return null;
}
