'use strict';
// Camera pictures taken through the connector's camera dialog (Chromium's fake camera) and stored
// as photos, up to the limit of 8.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { openTrips, stored, expectToast, sidebar } = require('./support/trips');

const app = useApp({ browserArgs: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] });
const DOT = 'data:image/jpeg;base64,AAAA';

async function takePicture(page) {
  await page.click('#app >> text=Take photo');
  await page.waitForFunction(() => document.getElementById('desktop-camera')?.videoWidth > 0);
  await page.click('#desktop-capture');
}

test('a camera picture is stored with its capture time and shown among the photos', async () => {
  const page = await openTrips(app, { permissions: ['camera'] });
  await sidebar(page, 'memories');
  await takePicture(page);
  await expectToast(page, 'Camera photo saved.');
  const [photo] = (await stored(page)).photos;
  assert.deepEqual(Object.keys(photo), ['id', 'data', 'caption', 'at', 'capturedAt']);
  assert.equal(photo.caption, 'New camera photo');
  assert.equal(photo.capturedAt, photo.at);
  assert.match(photo.data, /^data:image\/jpeg;base64,/);
  assert.equal(await page.locator('#app .photo-card strong').textContent(), 'New camera photo');
});

test('with 8 photos the camera still captures, and the picture is refused', async () => {
  const photos = Array.from({ length: 8 }, (_, i) => ({ id: `ph${i}`, data: DOT, caption: `Photo ${i}`, at: '2026-05-01T10:00:00.000Z' }));
  const page = await openTrips(app, { permissions: ['camera'], fields: { photos } });
  await sidebar(page, 'memories');
  await takePicture(page);
  await expectToast(page, 'Remove a local photo before adding another.');
  assert.deepEqual((await stored(page)).photos.map((p) => p.id), photos.map((p) => p.id));
});
