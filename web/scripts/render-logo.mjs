// Renders the logo artwork to the 128 x 128 PNG the page uses; rsvg-convert is part of the build tools.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, renameSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const svg = join(web, '..', 'icons', 'logo.svg');
const png = join(web, 'src', 'assets', 'logo.png');

if (!existsSync(png) || statSync(png).mtimeMs < statSync(svg).mtimeMs) {
  mkdirSync(dirname(png), { recursive: true });
  const tmp = `${png}.${process.pid}.tmp`;
  execFileSync('rsvg-convert', ['-w', '128', '-h', '128', '-f', 'png', '-o', tmp, svg], { stdio: 'inherit' });
  renameSync(tmp, png); // atomic, so a parallel build never reads half a file
}
