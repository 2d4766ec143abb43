// The fake host every page test uses: the same page API the window injects
// (window.__MARLOWQUINT__), driven by the test.
//
//   const host = installFakeHost();
//   host.answer('get_photo_count', 12);              // a value, or a function of the arguments
//   host.fail('clear_database', 'database is locked'); // the call rejects with this text
//   host.hold('compute_hashes');                     // replies wait until released
//   host.release('compute_hashes', value)            // or host.releaseWithError(name, text)
//   host.emit('scan-progress', { images_found: 3 }); // to every subscription still on record
//   host.calls                                       // [{ name, args }] in call order
//   removeFakeHost();                                // the page outside the application window
//
// Unknown command names reject with the native side's not-found text, so a misspelt name fails.
// A command the test gives no answer answers as the native side does over an empty store, with
// the same shape: a count is a number, a list is a list, a record has its keys.
import nativeCommands from '../src/bridge/native-commands.json';

const DEFAULT_EXCLUSIONS = ['/System', '/Library', '/Applications', '/private', '/usr', 'Library/Caches',
  'Library/Application Support', '.Trash', 'node_modules', '.git', '__pycache__', '.cache'];
const JPEG_START = [0xff, 0xd8, 0xff, 0xe0];

// Every native command's answer: a value, or a function of the arguments.
const NATIVE_DEFAULTS = {
  scan_folders: { images_found: 0, cloud_skipped: 0 },
  scan_catalog: { images_found: 0, missing_count: 0, cloud_skipped: 0 },
  compute_hashes: 'All photos already hashed.',
  get_exact_duplicates: [],
  get_similar_photos: [],
  apply_selection_rule: 0,
  get_scanned_threshold: null,
  get_selected_count: 0,
  clear_selections_in_db: null,
  toggle_selection: null,
  toggle_selection_batch: null,
  get_photo_count: 0,
  get_photo_debug_info: null,
  has_scan_results: false,
  get_scan_metadata: null,
  clear_database: null,
  get_action_history: [],
  delete_action_history_item: null,
  clear_action_history: null,
  delete_files: null,
  move_files: null,
  add_photos_to_duplicates_album: (args) => args?.paths?.length ?? 0,
  get_thumbnail: () => [...JPEG_START],
  get_thumbnails_batch: {},
  get_full_image: btoa(String.fromCharCode(...JPEG_START)),
  open_file: null,
  reveal_in_explorer: null,
  get_excluded_paths: () => [...DEFAULT_EXCLUSIONS],
  set_excluded_paths: null,
  get_default_exclusions: () => [...DEFAULT_EXCLUSIONS],
  scan_empty_folders: [],
  delete_empty_folders: 0,
  detect_libraries_command: () => ({ libraries: [] }),
  extract_library_paths_command: () => ({ paths: [], count: 0 }),
  check_for_updates: () => ({
    update_available: false, current_version: '1.0.0', latest_version: '1.0.0',
    download_url: 'https://www.marlowquint.com/download', platform: 'linux',
  }),
  window_minimize: null,
  window_toggle_maximize: null,
  window_close: null,
  cancel_scan: null,
  reset_scan_cancel: null,
};

const unanswered = nativeCommands.filter((name) => !Object.hasOwn(NATIVE_DEFAULTS, name));
if (unanswered.length > 0) throw new Error(`the fake host has no answer for ${unanswered.join(', ')}`);

const SERVICES = new Set([
  'plugin:event|listen',
  'plugin:event|unlisten',
  'plugin:dialog|open',
  'plugin:opener|open_url',
  'plugin:window|start_dragging',
  'plugin:window|internal_toggle_maximize',
]);

export function installFakeHost() {
  const calls = [];
  const answers = new Map();
  const held = new Map(); // name -> [{ resolve, reject }], or an empty list while holding
  const callbacks = new Map();
  const pageRecords = new Map(); // event\0id -> callback id (the page side's records)
  const subscriptions = new Map(); // id -> event (the host side's)
  let nextCallback = 1;
  let nextSubscription = 1;

  function reply(name, args) {
    if (answers.has(name)) {
      const answer = answers.get(name);
      return typeof answer === 'function' ? answer(args) : answer;
    }
    if (name === 'plugin:event|listen') {
      const id = nextSubscription++;
      subscriptions.set(id, args.event);
      return id;
    }
    if (name === 'plugin:event|unlisten') {
      subscriptions.delete(args.eventId);
      return null;
    }
    if (name === 'plugin:dialog|open') return null;
    if (SERVICES.has(name)) return null;
    if (nativeCommands.includes(name)) {
      const answer = NATIVE_DEFAULTS[name];
      return typeof answer === 'function' ? answer(args) : structuredClone(answer);
    }
    throw name.startsWith('plugin:') ? `Command ${name} not allowed by ACL` : `Command ${name} not found`;
  }

  function invoke(name, args) {
    calls.push({ name, args });
    const settle = () => {
      try {
        return Promise.resolve(reply(name, args));
      } catch (error) {
        return Promise.reject(error);
      }
    };
    if (!held.has(name)) return settle();
    return new Promise((resolve, reject) => {
      held.get(name).push({ resolve, reject, settle });
    });
  }

  const api = {
    invoke,
    transformCallback(fn) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    registerListener(event, eventId, handlerId) {
      pageRecords.set(`${event}\0${eventId}`, handlerId);
    },
    unregisterListener(event, eventId) {
      pageRecords.delete(`${event}\0${eventId}`);
    },
    convertFileSrc(path) {
      return `asset://localhost/${encodeURIComponent(path)}`;
    },
    dialog: { open: (options) => invoke('plugin:dialog|open', { options: options || {} }) },
    opener: { openUrl: (url) => invoke('plugin:opener|open_url', { url }) },
  };
  window.__MARLOWQUINT__ = api;

  return {
    api,
    calls,
    // The calls of one command, oldest first.
    callsOf(name) {
      return calls.filter((c) => c.name === name);
    },
    answer(name, value) {
      answers.set(name, value);
    },
    fail(name, text) {
      answers.set(name, () => {
        throw text;
      });
    },
    hold(name) {
      if (!held.has(name)) held.set(name, []);
    },
    // Lets the oldest held call of `name` answer; with a value, answers that instead.
    release(name, ...value) {
      const call = held.get(name)?.shift();
      if (!call) throw new Error(`no held call of ${name}`);
      if (value.length) call.resolve(value[0]);
      else call.settle().then(call.resolve, call.reject);
    },
    releaseWithError(name, text) {
      const call = held.get(name)?.shift();
      if (!call) throw new Error(`no held call of ${name}`);
      call.reject(text);
    },
    heldCount(name) {
      return held.get(name)?.length ?? 0;
    },
    // Sends an event as the host does: to every host-side subscription, delivered only where the
    // page still has its record.
    emit(event, payload) {
      for (const [id, name] of subscriptions) {
        if (name !== event) continue;
        const handlerId = pageRecords.get(`${event}\0${id}`);
        const fn = handlerId === undefined ? undefined : callbacks.get(handlerId);
        if (fn) fn({ event, id, payload });
      }
    },
    subscriptionCount(event) {
      return [...subscriptions.values()].filter((name) => name === event).length;
    },
  };
}

export function removeFakeHost() {
  delete window.__MARLOWQUINT__;
}
