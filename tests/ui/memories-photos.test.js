'use strict';
// Photo import through the hidden file input: checks, scaling, captions, the limit of 8, rollback
// when storage refuses, and removing a photo.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { openTrips, makePicture, choosePhotoFile, stored, expectToast, sidebar } = require('./support/trips');

const app = useApp();
const MiB8 = 8 * 1024 * 1024;
const DOT = 'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////////////////////////////////////////////////wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAAA//EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AN//Z';
const photo = (i) => ({ id: `ph${i}`, data: DOT, caption: `Photo ${i}`, at: '2026-05-01T10:00:00.000Z' });

const inputValue = (page) => page.evaluate(() => document.getElementById('photo-input').value);
const pictureSize = (page, data) => page.evaluate((src) => new Promise((resolve) => {
  const image = new Image();
  image.onload = () => resolve([image.naturalWidth, image.naturalHeight]);
  image.src = src;
}), data);

test('a large picture is stored as a 900 px JPEG without its file name extension', async () => {
  const page = await openTrips(app);
  await sidebar(page, 'favorites');
  const before = Date.now();
  await choosePhotoFile(page, 'harbour.at.dusk.png', 'image/png', await makePicture(page, { width: 4000, height: 3000 }));
  await expectToast(page, 'Photo saved privately, without EXIF or location.');
  assert.equal(await page.evaluate(() => page), 'memories');
  const [saved] = (await stored(page)).photos;
  assert.deepEqual(Object.keys(saved), ['id', 'data', 'caption', 'at']);
  assert.equal(saved.caption, 'harbour.at.dusk');
  assert.ok(Date.parse(saved.at) >= before - 1000);
  assert.match(saved.data, /^data:image\/jpeg;base64,/);
  assert.deepEqual(await pictureSize(page, saved.data), [900, 675]);
  assert.equal(await inputValue(page), '', 'emptied so that the same file can be chosen again');
  assert.equal(await page.locator('#app .photo-card img').getAttribute('alt'), 'harbour.at.dusk');
  assert.match(await page.locator('#app .photo-card .notice').textContent(), /^Imported .+ · No location attached$/);

  // A small picture keeps its size; names without a dot stay whole, a bare extension leaves nothing.
  await choosePhotoFile(page, 'pier', 'image/webp', await makePicture(page, { width: 600, height: 400, type: 'image/webp' }));
  await page.waitForFunction(() => state.photos.length === 2);
  await choosePhotoFile(page, '.jpg', 'image/jpeg', await makePicture(page, { width: 30, height: 20, type: 'image/jpeg' }));
  await page.waitForFunction(() => state.photos.length === 3);
  const photos = (await stored(page)).photos;
  assert.deepEqual(await pictureSize(page, photos[1].data), [600, 400]);
  assert.deepEqual(photos.map((p) => p.caption), ['harbour.at.dusk', 'pier', '']);
});

test('the 8 MiB limit, the accepted types and undecodable files', async () => {
  const page = await openTrips(app);
  await sidebar(page, 'memories');
  const refused = 'Choose a JPEG, PNG or WebP under 8 MB.';
  const saved = 'Photo saved privately, without EXIF or location.';
  const jpeg = await makePicture(page, { width: 120, height: 80, type: 'image/jpeg' });
  const cases = [
    ['exactly 8 MiB', 'big.jpg', 'image/jpeg', { size: MiB8 }, saved],
    ['one byte more', 'bigger.jpg', 'image/jpeg', { size: MiB8 + 1 }, refused],
    ['a GIF', 'anim.gif', 'image/gif', {}, refused],
    ['not a picture at all', 'broken.png', 'image/png', { bytes: Buffer.from('not a picture') }, 'This file could not be decoded as an image.'],
  ];
  for (const [what, name, type, { size, bytes }, message] of cases) {
    await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    const file = bytes || (size ? Buffer.concat([jpeg, Buffer.alloc(size - jpeg.length)]) : jpeg);
    await choosePhotoFile(page, name, type, file);
    await expectToast(page, message);
    // Only a saved photo empties the input; a refused file stays chosen.
    const kept = await inputValue(page);
    assert.equal(kept.endsWith(name) ? 'kept' : kept, message === saved ? '' : 'kept', what);
  }
  assert.deepEqual((await stored(page)).photos.map((p) => p.caption), ['big']);
});

test('with 8 photos stored no file is imported', async () => {
  const photos = Array.from({ length: 8 }, (_, i) => photo(i + 1));
  const page = await openTrips(app, { fields: { photos } });
  await sidebar(page, 'memories');
  await choosePhotoFile(page, 'ninth.png', 'image/png', await makePicture(page, { width: 40, height: 40 }));
  await expectToast(page, 'This review supports 8 local photos. Remove one first.');
  assert.equal((await stored(page)).photos.length, 8);
  assert.equal(await page.locator('#app .photo-card').count(), 8);
});

test('a photo that cannot be stored is taken out again and the storage message stays', async () => {
  const page = await openTrips(app);
  await sidebar(page, 'favorites');
  await page.evaluate(() => {
    Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); };
  });
  await choosePhotoFile(page, 'lost.png', 'image/png', await makePicture(page, { width: 40, height: 40 }));
  await expectToast(page, 'Device storage is full or unavailable. Export before closing.');
  assert.deepEqual(await page.evaluate(() => [state.photos.length, page]), [0, 'favorites']);
  assert.match(await inputValue(page), /lost\.png$/);
});

test('removing a photo asks first and leaves the memories alone', async () => {
  const memory = { id: 'm1', title: 'Kept', at: '2026-05-01T10:00:00.000Z', places: [], note: '', sample: false };
  const page = await openTrips(app, { fields: { photos: [photo(1), photo(2)], memories: [memory] } });
  await sidebar(page, 'memories');
  await page.locator('.photo-card', { hasText: 'Photo 1' }).getByRole('button', { name: 'Remove photo' }).click();
  assert.equal(await page.locator('#modal h2').textContent(), 'Remove this saved item?');
  assert.equal(await page.locator('#modal p').textContent(), 'This removes the item from this browser. Other memories and favorites are retained.');
  assert.equal((await stored(page)).photos.length, 2, 'nothing goes before the confirmation');
  await page.click('#modal >> text=Remove item');
  const kept = await stored(page);
  assert.deepEqual(kept.photos.map((p) => p.id), ['ph2']);
  assert.deepEqual(kept.memories.map((m) => m.id), ['m1']);
  assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);
  assert.equal(await page.locator('#app .photo-card').count(), 1);
});
