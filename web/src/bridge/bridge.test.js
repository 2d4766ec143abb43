import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, removeFakeHost } from '../../test/fake-host.js';
import { computeHashesArgs } from '../system-scan/hash-args.js';
import {
  hasHost, invokeCommand, invokeWithProgress, isCancellation, listenEvent, openDialog, openExternalUrl,
  toWebViewUrl,
} from './bridge.js';
import { COMMANDS, EVENTS } from './names.js';

afterEach(() => {
  removeFakeHost();
  vi.restoreAllMocks();
});

describe('invokeCommand', () => {
  it.each([
    ['no argument', []],
    ['undefined', [undefined]],
    ['null', [null]],
  ])('sends an empty object for %s', async (_, rest) => {
    const host = installFakeHost();
    await invokeCommand(COMMANDS.getPhotoCount, ...rest);
    expect(host.calls).toEqual([{ name: 'get_photo_count', args: {} }]);
  });

  it('resolves with the value and rejects with the exact error text', async () => {
    const host = installFakeHost();
    host.answer('get_photo_count', 42);
    host.fail('clear_database', 'database is locked <main>');
    await expect(invokeCommand('get_photo_count')).resolves.toBe(42);
    await expect(invokeCommand('clear_database')).rejects.toBe('database is locked <main>');
  });
});

describe('compute_hashes arguments', () => {
  it.each([
    [{ mode: 'exact', threshold: 9 },
      { similarityNeeded: false, similarityThreshold: null, scanType: 'system_scan', scanMode: 'exact' }],
    [{ mode: 'similar', threshold: 5, scanType: 'photos_app' },
      { similarityNeeded: true, similarityThreshold: 5, scanType: 'photos_app', scanMode: 'similar' }],
  ])('%j is sent as %j, the null kept on the wire', async (input, sent) => {
    const host = installFakeHost();
    await invokeCommand(COMMANDS.computeHashes, computeHashesArgs(input));
    expect(host.calls[0].args).toStrictEqual(sent);
    expect(JSON.parse(JSON.stringify(host.calls[0].args))).toHaveProperty('similarityThreshold', sent.similarityThreshold);
  });
});

describe('listenEvent', () => {
  it('delivers events until unsubscribed', async () => {
    const host = installFakeHost();
    const got = [];
    const unlisten = await listenEvent(EVENTS.scanProgress, (e) => got.push(e.payload));
    host.emit('scan-progress', { images_found: 1 });
    host.emit('hash-progress', { processed: 1 });
    unlisten();
    host.emit('scan-progress', { images_found: 2 });
    expect(got).toEqual([{ images_found: 1 }]);
  });

  it('delivers nothing between the unsubscribe call and the host\'s confirmation', async () => {
    const host = installFakeHost();
    const got = [];
    const unlisten = await listenEvent('hash-progress', (e) => got.push(e.payload));
    host.hold('plugin:event|unlisten');
    const ending = unlisten();
    // The host has not ended its subscription yet and still sends.
    expect(host.subscriptionCount('hash-progress')).toBe(1);
    host.emit('hash-progress', { processed: 7 });
    host.release('plugin:event|unlisten');
    await ending;
    expect(got).toEqual([]);
    expect(host.subscriptionCount('hash-progress')).toBe(0);
  });
});

describe('invokeWithProgress', () => {
  it('subscribes before sending and unsubscribes before the caller sees the result', async () => {
    const host = installFakeHost();
    host.hold('compute_hashes');
    const got = [];
    const run = invokeWithProgress('compute_hashes', { similarityNeeded: true },
      [['hash-progress', (e) => got.push(e.payload.processed)], ['similarity-progress', () => got.push('sim')]]);
    await vi.waitFor(() => expect(host.heldCount('compute_hashes')).toBe(1));
    expect(host.calls.map((c) => c.name)).toEqual(['plugin:event|listen', 'plugin:event|listen', 'compute_hashes']);
    host.emit('hash-progress', { processed: 50 });
    host.emit('similarity-progress', { percentage: 10 });
    host.release('compute_hashes', 'done');
    await expect(run).resolves.toBe('done');
    expect(host.subscriptionCount('hash-progress') + host.subscriptionCount('similarity-progress')).toBe(0);
    host.emit('hash-progress', { processed: 100 });
    expect(got).toEqual([50, 'sim']);
  });

  it('ends the subscriptions on an error too, and passes the error text on', async () => {
    const host = installFakeHost();
    host.fail('scan_folders', 'CANCELLED');
    const run = invokeWithProgress('scan_folders', { folders: ['/p'] }, [['scan-progress', () => {}]]);
    await expect(run).rejects.toBe('CANCELLED');
    expect(host.subscriptionCount('scan-progress')).toBe(0);
  });
});

describe('openDialog', () => {
  it('passes a copy of the options and resolves null when the user cancels', async () => {
    const host = installFakeHost();
    const options = { directory: true, multiple: false };
    await expect(openDialog(options)).resolves.toBeNull();
    expect(host.calls[0]).toEqual({ name: 'plugin:dialog|open', args: { options } });
    expect(host.calls[0].args.options).not.toBe(options);
  });
});

describe('openExternalUrl', () => {
  it.each([
    ['the opener refuses', (host) => host.fail('plugin:opener|open_url', 'Not allowed to open url x')],
    ['the host is absent', () => removeFakeHost()],
  ])('falls back to a new window when %s, and never rejects', async (_, arrange) => {
    arrange(installFakeHost());
    const open = vi.spyOn(window, 'open').mockImplementation(() => {
      throw new Error('blocked');
    });
    await expect(openExternalUrl('https://example.org/')).resolves.toBeUndefined();
    expect(open).toHaveBeenCalledWith('https://example.org/', '_blank');
  });

  it('uses no fallback when the opener succeeds', async () => {
    const host = installFakeHost();
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    await openExternalUrl('https://example.org/a');
    expect(host.calls).toEqual([{ name: 'plugin:opener|open_url', args: { url: 'https://example.org/a' } }]);
    expect(open).not.toHaveBeenCalled();
  });
});

describe('toWebViewUrl', () => {
  it('needs the host', () => {
    expect(hasHost()).toBe(false);
    expect(() => toWebViewUrl('/tmp/a b.jpg')).toThrow();
    installFakeHost();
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
