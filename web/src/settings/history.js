// The action-history card: the list of logged file actions, deleting one entry, clearing all.
// The list keeps no state of its own; it is rebuilt from every answer of the native side.
import { invokeCommand } from '../bridge/bridge.js';
import { COMMANDS } from '../bridge/names.js';
import { byId, el } from '../ui/dom.js';
import { askModal } from '../ui/modal.js';
import { formatRelativeTime, historyActionText, historyIcon } from './history-lines.js';

const HISTORY_LIMIT = 50;

function statusLine(text) {
  return el('div', { className: 'history-empty', text });
}

function actionLine(entry) {
  const { text, dest, context } = historyActionText(entry);
  const line = el('div', { className: 'history-action' }, [text]);
  if (dest !== null) line.append(el('span', { className: 'history-dest', text: dest }));
  if (context) line.append(el('span', { className: 'history-scan-context', text: context }));
  return line;
}

function historyRow(entry) {
  const meta = el('div', { className: 'history-meta' }, [el('span', { text: formatRelativeTime(entry.timestamp) })]);
  if (entry.failed_count > 0) {
    meta.append(el('span', { className: 'history-failed', text: `${entry.failed_count} failed` }));
  }
  const remove = el('button', { className: 'history-delete', type: 'button', title: 'Delete entry', text: '✕' });
  const row = el('div', { className: 'history-item', dataset: { id: entry.id } }, [
    el('span', { className: 'history-icon', text: historyIcon(entry.action_type) }),
    el('div', { className: 'history-details' }, [actionLine(entry), meta]),
    remove,
  ]);
  remove.addEventListener('click', () => deleteHistoryRow(row));
  return row;
}

async function deleteHistoryRow(row) {
  const id = Number.parseInt(row.dataset.id, 10);
  try {
    await invokeCommand(COMMANDS.deleteActionHistoryItem, { id });
  } catch (error) {
    console.error('Failed to delete history item:', error);
    return;
  }
  const list = row.parentElement;
  row.remove();
  if (list && !list.querySelector('.history-item')) list.replaceChildren(statusLine('No actions logged yet.'));
}

// Rebuilds the list from the newest entries; the old content stays until the answer is in.
export async function loadActionHistory() {
  const list = byId('history-list');
  if (!list) return;
  try {
    const entries = await invokeCommand(COMMANDS.getActionHistory, { limit: HISTORY_LIMIT });
    if (!entries?.length) list.replaceChildren(statusLine('No actions logged yet.'));
    else list.replaceChildren(...entries.map(historyRow));
  } catch (error) {
    list.replaceChildren(statusLine('Failed to load history.'));
    console.error('Failed to load history:', error);
  }
}

async function clearHistory() {
  const confirmed = await askModal(byId('clear-history-modal'), byId('btn-clear-history-yes'), byId('btn-clear-history-no'));
  if (!confirmed) return;
  try {
    await invokeCommand(COMMANDS.clearActionHistory);
  } catch (error) {
    console.error('Failed to clear history:', error);
    return;
  }
  await loadActionHistory();
}

export function initHistoryCard() {
  byId('btn-clear-history')?.addEventListener('click', clearHistory);
}
