import { describe, expect, it } from 'vitest';
import nativeCommands from './native-commands.json';
import { COMMANDS } from './names.js';

describe('command and event names', () => {
  it.each(Object.entries(COMMANDS))('%s (%s) is in the native command table', (_, name) => {
    expect(nativeCommands).toContain(name);
  });

  it('leaves out only the three commands the page never calls', () => {
    const unused = nativeCommands.filter((name) => !Object.values(COMMANDS).includes(name));
    expect(unused.sort()).toEqual(['get_photo_debug_info', 'get_selected_count', 'reset_scan_cancel']);
  });
});
