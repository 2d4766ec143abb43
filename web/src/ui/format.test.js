import { describe, expect, it } from 'vitest';
import { escapeHtml, formatBytes, scanModeLabel, scanTypeLabel } from './format.js';

const TB = 1024 ** 4;

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1152, '1.13 KB'], // 1.125: a half, away from zero
    [1536, '1.5 KB'],
    [1048575, '1024 KB'],
    [1048576, '1 MB'],
    [123456789, '117.74 MB'],
    [5368709120, '5 GB'],
    [1024 ** 3 - 1, '1024 MB'],
    [TB, '1 TB'],
    [1.5 * TB, '1.5 TB'],
    [1024 * TB - 1, '1024 TB'],
    [1024 * TB, '1024 TB'], // the units stop at TB
    [3 * 1024 * TB, '3072 TB'],
  ])('%d bytes -> %s', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});

describe('escapeHtml', () => {
  it.each([
    [undefined, ''],
    ['', ''],
    ['/photos/a&b <1> "x" \'y\'.jpg', '/photos/a&amp;b &lt;1&gt; &quot;x&quot; &#39;y&#39;.jpg'],
    ['Ünïcödé ✓', 'Ünïcödé ✓'],
  ])('%j -> %j', (text, escaped) => {
    expect(escapeHtml(text)).toBe(escaped);
  });
});

describe('scan labels', () => {
  it.each([
    [scanTypeLabel, 'system_scan', 'System Scan'],
    [scanTypeLabel, 'PHOTOS_APP', 'Photos.app'],
    [scanTypeLabel, 'lightroom_classic', 'Lightroom Classic'],
    [scanTypeLabel, 'lightroom_cc', 'Lightroom CC'],
    [scanTypeLabel, 'windows_photos', 'Windows Photos'],
    [scanTypeLabel, 'Other', 'Other'],
    [scanTypeLabel, '', '—'],
    [scanTypeLabel, null, '—'],
    [scanModeLabel, 'EXACT', 'Exact'],
    [scanModeLabel, 'similar', 'Similar'],
    [scanModeLabel, 'fuzzy', 'fuzzy'],
    [scanModeLabel, undefined, '—'],
  ])('%o(%j) -> %s', (label, value, text) => {
    expect(label(value)).toBe(text);
  });
});
