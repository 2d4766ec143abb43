import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  hasHost, invokeCommand, isCancellation, listenEvent, openDialog, openExternalUrl, toWebViewUrl,
} from './bridge.js';

function fakeHost() {
  const calls = [];
  const records = new Map();
  const api = {
    calls,
    records,
    invoke: vi.fn(async (name, args) => {
      calls.push([name, args]);
      if (name === 'plugin:event|listen') return 7;
      return null;
    }),
    transformCallback: vi.fn(() => 3),
    registerListener: vi.fn((event, id, handler) => records.set(`${event}/${id}`, handler)),
    unregisterListener: vi.fn((event, id) => {
      calls.push(['drop-record', { event, id }]);
      records.delete(`${event}/${id}`);
    }),
    convertFileSrc: (p) => `asset://localhost/${encodeURIComponent(p)}`,
    dialog: { open: vi.fn(async () => null) },
    opener: { openUrl: vi.fn(async () => null) },
  };
  window.__MARLOWQUINT__ = api;
  return api;
}

afterEach(() => {
  delete window.__MARLOWQUINT__;
  vi.restoreAllMocks();
});

describe('bridge', () => {
  it('sends an empty object when a command has no arguments', async () => {
    const api = fakeHost();
    await invokeCommand('get_photo_count');
    await invokeCommand('has_scan_results', undefined);
    expect(api.calls).toEqual([['get_photo_count', {}], ['has_scan_results', {}]]);
  });

  it('drops the page-side record before asking the host to end a subscription', async () => {
    const api = fakeHost();
    const unlisten = await listenEvent('scan-progress', () => {});
    expect(api.calls[0]).toEqual(['plugin:event|listen', { event: 'scan-progress', handler: 3 }]);
    expect(api.records.has('scan-progress/7')).toBe(true);
    await unlisten();
    expect(api.calls.slice(1)).toEqual([
      ['drop-record', { event: 'scan-progress', id: 7 }],
      ['plugin:event|unlisten', { event: 'scan-progress', eventId: 7 }],
    ]);
    expect(api.records.size).toBe(0);
  });

  it('leaves the caller\'s chooser options unchanged', async () => {
    const api = fakeHost();
    const options = { directory: true, multiple: false };
    await openDialog(options);
    expect(api.dialog.open.mock.calls[0][0]).not.toBe(options);
    expect(options).toEqual({ directory: true, multiple: false });
  });

  it('falls back to a new window when the opener refuses, and never rejects', async () => {
    const api = fakeHost();
    api.opener.openUrl.mockRejectedValueOnce('refused');
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    await expect(openExternalUrl('https://example.org/')).resolves.toBeUndefined();
    expect(open).toHaveBeenCalledWith('https://example.org/', '_blank');
  });

  it('has no host outside the application window', () => {
    expect(hasHost()).toBe(false);
    expect(() => toWebViewUrl('/tmp/a b.jpg')).toThrow();
    fakeHost();
    expect(toWebViewUrl('/tmp/a b.jpg')).toBe('asset://localhost/%2Ftmp%2Fa%20b.jpg');
  });
});

describe('isCancellation', () => {
  it.each([
    ['CANCELLED', false, true],
    ['Scan failed: CANCELLED', false, true],
    ['Permission denied (os error 13)', false, false],
    ['Permission denied (os error 13)', true, true],
    [undefined, false, false],
  ])('%s with cancel requested %s -> %s', (error, requested, expected) => {
    expect(isCancellation(error, requested)).toBe(expected);
  });
});
