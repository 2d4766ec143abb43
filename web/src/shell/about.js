// The About box: tagline, version and the maker's four links. It closes on its close button, a
// click outside its content and the Escape key.
import { openExternalUrl } from '../bridge/bridge.js';
import { byId, hide, show } from '../ui/dom.js';
import { isTopOverlay } from '../ui/focus-trap.js';
import { TAGLINE } from './brand.js';
import { LINKS } from './links.js';

const LINK_IDS = [
  ['link-support', 'SUPPORT'],
  ['link-privacy', 'PRIVACY'],
  ['link-terms', 'TERMS'],
  ['link-eula', 'EULA'],
];

export function initAbout(version) {
  const modal = byId('about-modal');
  byId('about-tagline').textContent = TAGLINE;
  byId('about-version').textContent = `Version ${version}`;
  byId('btn-about')?.addEventListener('click', () => show(modal));
  byId('about-close')?.addEventListener('click', () => hide(modal));
  modal?.addEventListener('click', (event) => {
    if (event.target === modal) hide(modal);
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && isTopOverlay(modal)) hide(modal);
  });
  for (const [id, key] of LINK_IDS) {
    byId(id)?.addEventListener('click', (event) => {
      event.preventDefault();
      openExternalUrl(LINKS[key]);
    });
  }
}
