// Starts the real page in jsdom: the markup of index.html, fresh modules, the given local storage
// and host, then the start-up sequence as the window runs it (evaluation, then content-loaded).
import { afterEach, beforeEach, vi } from 'vitest';
import markup from '../index.html?raw';
import { installFakeHost, removeFakeHost } from './fake-host.js';

export function loadMarkup() {
  const parsed = new DOMParser().parseFromString(markup, 'text/html');
  for (const script of parsed.querySelectorAll('script')) script.remove();
  document.documentElement.removeAttribute('data-theme');
  document.head.replaceWith(document.importNode(parsed.head, true));
  document.body.replaceWith(document.importNode(parsed.body, true));
}

// Lets pending promise callbacks run.
export async function settle() {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}

// Options: storage (key -> text), host (false for no host), beforeStart(host) to set answers.
// Timers are faked; the caller restores them with vi.useRealTimers().
export async function startPage({ storage = {}, host = true, beforeStart } = {}) {
  vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval', 'clearTimeout', 'clearInterval'] });
  window.localStorage.clear();
  for (const [key, value] of Object.entries(storage)) window.localStorage.setItem(key, value);
  removeFakeHost();
  const fake = host ? installFakeHost() : undefined;
  beforeStart?.(fake);
  loadMarkup();
  vi.resetModules();
  const startup = await import('../src/shell/startup.js');
  startup.evaluatePage();
  startup.onContentLoaded();
  await settle();
  return { host: fake };
}

export function tab(name) {
  return document.querySelector(`.nav-item[data-tab="${name}"]`);
}

export function isHidden(id) {
  return document.getElementById(id).classList.contains('hidden');
}

// Enough rounds of settle() for a chain of host answers to come through.
export async function flush() {
  for (let i = 0; i < 6; i += 1) await settle();
}

// The notice modal's title and text, or null while it is hidden.
export function notice() {
  if (isHidden('notify-modal')) return null;
  return [document.getElementById('notify-modal-title').textContent, document.getElementById('notify-modal-text').textContent];
}

export const activeTabs = () => [...document.querySelectorAll('.nav-item.active')].map((n) => n.dataset.tab);

// The three lines of the scanning screen.
export const scanLines = () => ['scan-status', 'scan-progress', 'scan-detail'].map((id) => document.getElementById(id).textContent);

// The host's calls in order, subscriptions written as "listen EVENT" and "unlisten EVENT".
export function callTrace(host) {
  return host.calls.map(({ name, args }) => {
    if (name === 'plugin:event|listen') return `listen ${args.event}`;
    if (name === 'plugin:event|unlisten') return `unlisten ${args.event}`;
    return name;
  });
}

// For a file whose tests start the page: its console stays quiet, and every test ends with real
// timers, no stubs or spies and no host.
export function quietPageTests() {
  beforeEach(() => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    removeFakeHost();
  });
}
