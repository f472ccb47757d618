'use strict';
// Reads the resources of a Windows program file: prints the sizes of its first icon group and the
// strings of its version information, one "Name=value" a line, e.g.
//   icon=16,24,32,48,64,128,256
//   ProductVersion=0.1.0
//   node windows-resources.js kestrava.exe
const fs = require('node:fs');

const RT_GROUP_ICON = 14;
const RT_VERSION = 16;
const file = fs.readFileSync(process.argv[2]);

function fail(message) {
  console.error(`${process.argv[2]}: ${message}`);
  process.exit(1);
}

if (file.toString('latin1', 0, 2) !== 'MZ') fail('not a Windows program');
const pe = file.readUInt32LE(0x3c);
if (file.toString('latin1', pe, pe + 4) !== 'PE\0\0') fail('no PE header');
const sectionCount = file.readUInt16LE(pe + 6);
const optional = pe + 24;
const optionalSize = file.readUInt16LE(pe + 20);
if (file.readUInt16LE(optional) !== 0x20b) fail('not a 64-bit program');
const resourceRva = file.readUInt32LE(optional + 112 + 2 * 8);
if (!resourceRva) fail('no resources');

const sections = [];
for (let i = 0; i < sectionCount; i++) {
  const at = optional + optionalSize + i * 40;
  sections.push({ rva: file.readUInt32LE(at + 12), size: file.readUInt32LE(at + 8), raw: file.readUInt32LE(at + 20) });
}
function offset(rva) {
  const s = sections.find((x) => rva >= x.rva && rva < x.rva + x.size);
  if (!s) fail(`address ${rva} is in no section`);
  return rva - s.rva + s.raw;
}
const root = offset(resourceRva);

// The entries of one resource directory: { id, at } where `at` is a directory or a data entry.
function entries(directory) {
  const count = file.readUInt16LE(directory + 12) + file.readUInt16LE(directory + 14);
  return Array.from({ length: count }, (_, i) => {
    const at = directory + 16 + i * 8;
    const target = file.readUInt32LE(at + 4);
    return { id: file.readUInt32LE(at), at: root + (target & 0x7fffffff), directory: target >>> 31 === 1 };
  });
}
// The data of the first resource of a type (any name, any language).
function first(type) {
  const byType = entries(root).find((e) => e.id === type && e.directory);
  if (!byType) return null;
  let entry = entries(byType.at)[0];
  while (entry && entry.directory) entry = entries(entry.at)[0];
  if (!entry) return null;
  const start = offset(file.readUInt32LE(entry.at));
  return file.subarray(start, start + file.readUInt32LE(entry.at + 4));
}

const group = first(RT_GROUP_ICON);
if (!group) fail('no icon');
const sizes = Array.from({ length: group.readUInt16LE(4) }, (_, i) => group[6 + i * 14] || 256);
console.log(`icon=${sizes.sort((a, b) => a - b).join(',')}`);

const version = first(RT_VERSION);
if (!version) fail('no version information');
// String entries are UTF-16 key, padding to 32 bits, UTF-16 value; read them off the text.
const text = version.toString('utf16le');
for (const key of ['CompanyName', 'FileDescription', 'FileVersion', 'ProductName', 'ProductVersion', 'LegalCopyright']) {
  const match = text.match(new RegExp(`${key}\\0+([^\\0]*)`));
  if (match) console.log(`${key}=${match[1]}`);
}
