// The product's name, tagline and version as the page shows them.
import { isWindowsPlatform } from '../ui/platform.js';

export const PRODUCT_NAME = 'MarlowQuint';
export const TAGLINE = 'A patient, eye-level review of pictures that look alike';

// The version shown by the page (not the manifest's version).
export function versionNumber() {
  return isWindowsPlatform() ? '5.0' : '1.0';
}
