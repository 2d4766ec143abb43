import { describe, expect, it } from 'vitest';
import { tabbables } from './focus-trap.js';
import { focusStandIn } from './focus-return.js';

const byId = (id) => document.getElementById(id);

describe('the control standing in for a lost way back', () => {
  // A list, the toolbar acting on it, and a view of cards with one button each.
  function page() {
    document.body.innerHTML = `
      <header id="bar"><button id="close">x</button></header>
      <main id="main">
        <div id="list">
          <div><button id="box1" class="box">1</button><button id="look1">1</button></div>
          <div><button id="box2" class="box">2</button><button id="look2">2</button></div>
        </div>
        <div id="toolbar" data-focus-fallback="#list .box">
          <button id="pick">Pick</button><button id="clear">Clear</button><button id="act">Act</button><button id="last">Last</button>
        </div>
        <div id="cards">
          <div id="card-a"><button id="early">Early</button></div>
          <div id="card-b"><button id="check">Check</button></div>
          <div id="card-c"><button id="late">Late</button></div>
        </div>
      </main>`;
  }

  const trailOf = (node) => {
    const trail = [];
    for (let n = node; n; n = n === document.body ? null : n.parentElement) trail.push(n);
    return trail;
  };

  it.each([
    // case, origin, disabled, removed, seen (all when absent), stand-in
    ['the toolbar hands over to the first list checkbox', 'act', ['act'], null, null, 'box1'],
    ['the first one seen', 'act', ['act'], null, ['box2', 'look1', 'pick'], 'box2'],
    ['one not seen when no control is seen', 'act', ['act'], null, [], 'box1'],
    ['with no checkbox left, the next button of the toolbar', 'act', ['act', 'box1', 'box2'], null, null, 'last'],
    ['else the nearest before it', 'act', ['act', 'last', 'clear', 'box1', 'box2'], null, null, 'pick'],
    ['a card without another control: the next of the view', 'check', ['check'], null, null, 'late'],
    ['nothing after it: the last before it', 'late', ['late', 'check'], null, null, 'early'],
    ['a seen control comes before a nearer one that is not', 'check', ['check'], null, ['early', 'close'], 'early'],
    ['a removed origin: the first control of the closest area left', 'check', [], 'card-b', null, 'early'],
    ['an origin hidden with its area: from the area around it', 'look2', ['box1', 'box2'], 'list', null, 'pick'],
  ])('%s', (_, originId, disabled, removed, seenIds, expected) => {
    page();
    const origin = byId(originId);
    const trail = trailOf(origin);
    for (const id of disabled) byId(id).disabled = true;
    byId(removed)?.remove();
    const seen = seenIds ? (node) => seenIds.includes(node.id) : undefined;
    expect(focusStandIn(origin, trail, tabbables(document.body), seen)?.id).toBe(expected);
  });

  it('no control left: none', () => {
    page();
    expect(focusStandIn(byId('act'), trailOf(byId('act')), [])).toBeNull();
  });
});
