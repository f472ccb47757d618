'use strict';
// Compares a window's _NET_WM_ICON (xprop -f _NET_WM_ICON 32c output) with the icon theme's PNGs
// of the same sizes: every size the window carries that the theme has must match it pixel for
// pixel (non-premultiplied ARGB, colour ignored where a pixel is fully transparent).
//   node same-icon.js XPROP-OUTPUT HICOLOR-FOLDER ICON-NAME
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const [xpropFile, theme, name] = process.argv.slice(2);
const text = fs.readFileSync(xpropFile, 'utf8');
const values = (text.split('=')[1] || '').split(',').map((v) => Number(v.trim())).filter(Number.isFinite);
if (values.length < 3) {
  console.error(`no _NET_WM_ICON on the window: ${text.trim()}`);
  process.exit(1);
}

const compared = [];
for (let i = 0; i + 2 <= values.length;) {
  const [width, height] = values.slice(i, i + 2);
  const pixels = values.slice(i + 2, i + 2 + width * height);
  i += 2 + width * height;
  const png = path.join(theme, `${width}x${height}`, 'apps', `${name}.png`);
  if (!fs.existsSync(png)) continue;
  // ImageMagick's own binary: a wrapper of the same name may stand earlier on PATH.
  const rgba = execFileSync('/usr/bin/convert', [png, '-depth', '8', 'rgba:-']);
  for (let p = 0; p < width * height; p++) {
    const argb = pixels[p];
    const seen = [argb >>> 24, (argb >>> 16) & 255, (argb >>> 8) & 255, argb & 255];
    const want = [rgba[p * 4 + 3], rgba[p * 4], rgba[p * 4 + 1], rgba[p * 4 + 2]];
    const channels = want[0] === 0 ? [0] : [0, 1, 2, 3];
    if (channels.some((c) => Math.abs(seen[c] - want[c]) > 1)) {
      console.error(`${width}x${height}: pixel ${p} is ARGB ${seen} on the window, ${want} in ${png}`);
      process.exit(1);
    }
  }
  compared.push(`${width}x${height}`);
}
if (!compared.length) {
  console.error('the window carries no icon of a size that the theme has');
  process.exit(1);
}
console.log(`    the window's icon matches the theme's at ${compared.join(', ')}`);
