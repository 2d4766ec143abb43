// What the page needs to know about the platform it runs on. Linux is served like macOS (the
// library cards, the word "Trash", version 1.0); only the Photos-album action is macOS alone,
// since no Photos application exists elsewhere.

function platformText() {
  return typeof navigator === 'undefined' ? '' : String(navigator.platform ?? '');
}

function userAgentText() {
  return typeof navigator === 'undefined' ? '' : String(navigator.userAgent ?? '');
}

// macOS itself; tested afresh at each use.
export function isMacPlatform() {
  const platform = platformText();
  return platform === 'MacIntel' || platform === 'MacPPC' || userAgentText().includes('Mac OS X');
}

export function isLinuxPlatform() {
  return platformText().includes('Linux') || /\bLinux\b/.test(userAgentText());
}

// The platforms that get the Mac library cards (Lightroom Classic and CC, the Photos library).
export function offersMacLibraries() {
  return isMacPlatform() || (isLinuxPlatform() && !isWindowsPlatform());
}

// "Fix Duplicates" (adding to a Photos album) needs the Photos application: macOS only.
export function offersPhotosAlbum() {
  return isMacPlatform();
}

const windows = platformText().includes('Win');

// Fixed once, when the page script is evaluated.
export function isWindowsPlatform() {
  return windows;
}

export const binName = windows ? 'Recycle Bin' : 'Trash';
