import { describe, expect, it } from 'vitest';
import { quietPageTests, settle } from '../../test/page.js';
import { makeGroups, openResults } from '../../test/results-fixtures.js';

const byId = (id) => document.getElementById(id);
const isOpen = () => !byId('preview-lightbox').classList.contains('hidden');
const shown = () => [byId('lightbox-filename').textContent, byId('lightbox-prev').disabled, byId('lightbox-next').disabled];
const key = (k) => document.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
const previewButton = (path) => document.querySelector(`#results-list .preview-btn[data-path="${path}"]`);
const threePhotos = () => makeGroups(2, { photosOf: () => 3 });

quietPageTests();

describe('large preview', () => {
  it('opens on the pressed photo, steps with the arrow keys inside its group and closes with Escape', async () => {
    const { host } = await openResults({ groups: threePhotos, beforeStart: (h) => h.answer('get_full_image', 'QUJD') });
    key('ArrowRight'); // closed: nothing happens
    expect(isOpen()).toBe(false);
    previewButton('/photos/g1/p1.jpg').click();
    await settle();
    expect(isOpen()).toBe(true);
    expect(shown()).toEqual(['p1.jpg', false, false]);
    expect(byId('lightbox-image').getAttribute('src')).toBe('data:image/jpeg;base64,QUJD');
    key('ArrowRight');
    expect(shown()).toEqual(['p2.jpg', false, true]);
    key('ArrowRight'); // the last photo: stays
    expect(shown()).toEqual(['p2.jpg', false, true]);
    key('ArrowLeft');
    key('ArrowLeft');
    key('ArrowLeft'); // the first photo: stays
    expect(shown()).toEqual(['p0.jpg', true, false]);
    await settle();
    expect(host.callsOf('get_full_image').map((c) => c.args.path)).toEqual(
      ['/photos/g1/p1.jpg', '/photos/g1/p2.jpg', '/photos/g1/p1.jpg', '/photos/g1/p0.jpg']);
    key('Escape');
    expect(isOpen()).toBe(false);
    expect(host.callsOf('toggle_selection')).toHaveLength(0); // the list never saw the click
  });

  it('an older answer that arrives after a step is dropped', async () => {
    const { host } = await openResults({ groups: threePhotos, beforeStart: (h) => h.hold('get_full_image') });
    previewButton('/photos/g0/p0.jpg').click();
    await settle();
    key('ArrowRight');
    await settle();
    host.release('get_full_image', 'T0xE'); // the answer for p0
    await settle();
    expect(byId('lightbox-image').hasAttribute('src')).toBe(false);
    expect(byId('lightbox-image').style.opacity).toBe('0');
    host.release('get_full_image', 'TkVX'); // the answer for p1
    await settle();
    expect(byId('lightbox-image').getAttribute('src')).toBe('data:image/jpeg;base64,TkVX');
    key('Escape');
    previewButton('/photos/g1/p0.jpg').click();
    await settle();
    byId('lightbox-close').click();
    host.release('get_full_image', 'TEFURQ==');
    await settle();
    expect(byId('lightbox-image').hasAttribute('src')).toBe(false);
  });

  it('texts: name or last part of the path, "Unknown" dimensions at width 0; a failed picture tries the file URL', async () => {
    const groups = () => {
      const g = makeGroups(1);
      Object.assign(g[0].photos[0], { name: '', width: 0, size: 2048 });
      return g;
    };
    await openResults({ groups, beforeStart: (h) => h.fail('get_full_image', 'File not found') });
    previewButton('/photos/g0/p0.jpg').click();
    await settle();
    expect([byId('lightbox-filename').textContent, byId('lightbox-meta').textContent, byId('lightbox-path').textContent])
      .toEqual(['p0.jpg', 'JPG • Unknown • 2 KB', '/photos/g0/p0.jpg']);
    expect(console.error).toHaveBeenCalledWith('Failed to load preview:', 'File not found');
    expect(byId('lightbox-image').getAttribute('src')).toBe(`asset://localhost/${encodeURIComponent('/photos/g0/p0.jpg')}`);
    key('ArrowRight');
    expect(byId('lightbox-meta').textContent).toBe('JPG • 640 × 480 • 1001 B');
  });

  it('a click on the image, the content area or the texts keeps it open; on the margin it closes', async () => {
    await openResults();
    previewButton('/photos/g0/p0.jpg').click();
    await settle();
    for (const id of ['lightbox-image', 'lightbox-content', 'lightbox-filename', 'lightbox-path']) byId(id).click();
    expect(isOpen()).toBe(true);
    byId('preview-lightbox').click();
    expect(isOpen()).toBe(false);
  });
});
