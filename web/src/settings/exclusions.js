// The scan-exclusions card: the folders and patterns a System Scan skips. The list is loaded once
// at start-up; every change saves the whole list.
//
// Add and Reset stay disabled until both lists have loaded, so a failed load can never save a
// partial list over the stored one. Saves are sent one at a time, in the order of the changes, so
// a slow save cannot land after a later one.
import { invokeCommand, openDialog } from '../bridge/bridge.js';
import { COMMANDS } from '../bridge/names.js';
import { byId, el } from '../ui/dom.js';
import { showNotify } from '../ui/notify.js';

export const exclusionState = {
  defaultExclusions: [], // the built-in patterns, in their order; empty until loaded
  currentExclusions: [], // the list as shown and saved
  loaded: false,
};

let saveQueue = Promise.resolve();

function statusLine(text) {
  return el('div', { className: 'exclusions-loading', text });
}

function exclusionRow(entry, index) {
  const isDefault = exclusionState.defaultExclusions.includes(entry);
  const remove = el('button', {
    className: 'exclusion-remove', type: 'button', title: 'Remove', text: '✕', dataset: { index },
  });
  remove.addEventListener('click', () => removeExclusion(remove));
  return el('div', { className: isDefault ? 'exclusion-item default' : 'exclusion-item' }, [
    el('span', { className: 'exclusion-path', text: entry, title: entry }),
    ...(isDefault ? [el('span', { className: 'exclusion-tag', text: 'Default' })] : []),
    remove,
  ]);
}

export function renderExclusions() {
  const list = byId('exclusions-list');
  if (!list) return;
  const entries = exclusionState.currentExclusions;
  if (!entries.length) list.replaceChildren(statusLine('No exclusions configured.'));
  else list.replaceChildren(...entries.map(exclusionRow));
}

// Queues a save of the list as it is now; resolves when it is done, after a failure notice closes.
export function saveExclusions() {
  const paths = [...exclusionState.currentExclusions];
  const sent = saveQueue.then(() => invokeCommand(COMMANDS.setExcludedPaths, { paths }));
  saveQueue = sent.catch(() => {});
  return sent.catch(async (error) => {
    console.error('Failed to save exclusions:', error);
    await showNotify('error', 'Settings Error', `Failed to save exclusions: ${error}. Changes may not persist after restart.`);
  });
}

// A change is drawn at once and then saved, so that a second click while a save is on its way
// acts on the rows it sees.
function changeExclusions(next) {
  exclusionState.currentExclusions = next;
  renderExclusions();
  return saveExclusions();
}

async function addExclusion() {
  if (!exclusionState.loaded) return;
  let chosen;
  try {
    chosen = await openDialog({ directory: true, multiple: false, title: 'Select folder to exclude' });
  } catch (error) {
    console.error('Failed to add exclusion:', error);
    return;
  }
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  if (typeof path !== 'string' || path === '') return;
  if (exclusionState.currentExclusions.includes(path)) return;
  await changeExclusions([...exclusionState.currentExclusions, path]);
}

function removeExclusion(button) {
  const index = Number.parseInt(button.dataset.index, 10);
  const entries = exclusionState.currentExclusions;
  if (!(index >= 0 && index < entries.length)) return;
  changeExclusions(entries.filter((_, i) => i !== index));
}

function resetExclusions() {
  if (!exclusionState.loaded) return;
  changeExclusions([...exclusionState.defaultExclusions]);
}

// A list of texts, or a failed load: anything else saved back would not be the stored list.
function textList(value) {
  if (!Array.isArray(value) || !value.every((item) => typeof item === 'string')) {
    throw new Error('the answer is not a list of texts');
  }
  return value;
}

// Loads both lists, draws them, then wires Add and Reset (enabled only after a good load).
export async function loadExclusions() {
  const list = byId('exclusions-list');
  if (!list) return;
  try {
    exclusionState.defaultExclusions = textList(await invokeCommand(COMMANDS.getDefaultExclusions));
    exclusionState.currentExclusions = textList(await invokeCommand(COMMANDS.getExcludedPaths));
    exclusionState.loaded = true;
    renderExclusions();
  } catch (error) {
    list.replaceChildren(statusLine('Failed to load exclusions.'));
    console.error('Failed to load exclusions:', error);
  }
  const add = byId('btn-add-exclusion');
  const reset = byId('btn-reset-exclusions');
  add?.addEventListener('click', addExclusion);
  reset?.addEventListener('click', resetExclusions);
  for (const button of [add, reset]) if (button) button.disabled = !exclusionState.loaded;
}
