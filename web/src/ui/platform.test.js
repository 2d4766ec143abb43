import { afterEach, describe, expect, it, vi } from 'vitest';

const LINUX_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';
const MAC_UA = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)';
const WIN_UA = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36';

async function platformModules(platform, userAgent) {
  vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(userAgent);
  vi.resetModules();
  return { ...(await import('./platform.js')), ...(await import('../shell/brand.js')) };
}

afterEach(() => vi.restoreAllMocks());

describe('platform', () => {
  it.each([
    // platform, user agent, Mac libraries, Photos album, bin, version
    ['Linux x86_64', LINUX_UA, true, false, 'Trash', '1.0'],
    ['MacIntel', MAC_UA, true, true, 'Trash', '1.0'],
    ['', MAC_UA, true, true, 'Trash', '1.0'],
    ['Win32', WIN_UA, false, false, 'Recycle Bin', '5.0'],
  ])('%s: libraries %s, album %s, %s, v%s', async (platform, ua, libraries, album, bin, version) => {
    const m = await platformModules(platform, ua);
    expect(m.offersMacLibraries()).toBe(libraries);
    expect(m.offersPhotosAlbum()).toBe(album);
    expect(m.binName).toBe(bin);
    expect(m.versionNumber()).toBe(version);
  });
});
