'use strict';
// Redraws over a large record: photos drawn from addresses made once, the frame around the view
// kept while unchanged, and cards outside the window still found, read and used as a user does.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { useApp } = require('./harness');
const { STATE_KEY, storedRecord } = require('./support/foundation');

const app = useApp();

const jpeg = (colour) => `data:image/jpeg;base64,${execFileSync('convert', ['-size', '40x30', `xc:${colour}`, 'jpg:-']).toString('base64')}`;
const photo = (n, data) => ({ id: `ph${n}`, data, caption: `Photo ${n}`, at: '2026-12-16T10:00:00.000Z' });

test('home photos: decoded pictures whose addresses last across redraws and end with the photo', async () => {
  const page = await app.open({
    storage: { [STATE_KEY]: storedRecord({ photos: [photo(1, jpeg('red')), photo(2, jpeg('blue')), photo(3, `${jpeg('green')}#not-base64`)] }) },
  });
  const pictures = () => page.locator('.memory-photos img').evaluateAll((list) => list.map((i) => ({ src: i.src, alt: i.alt })));
  const first = await pictures();
  assert.deepEqual(first.map((p) => p.alt), ['Photo 1', 'Photo 2', 'Photo 3']);
  assert.match(first[0].src, /^blob:/);
  assert.match(first[1].src, /^blob:/);
  assert.match(first[2].src, /^data:image\/jpeg;base64,.*#not-base64$/, 'data that is not plain base64 is shown as it is');
  await page.waitForFunction(() => [...document.querySelectorAll('.memory-photos img')].every((i) => i.complete && i.naturalWidth === 40));

  await page.evaluate(() => { render(); nav('memories'); nav('home'); });
  assert.deepEqual(await pictures(), first, 'redraws and the memories view reuse the same addresses');

  // Removing a photo releases its address.
  await page.evaluate(() => { state.photos.shift(); persist(); render(); });
  const released = await page.evaluate((src) => new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve('readable');
    image.onerror = () => resolve('released');
    image.src = src;
  }), first[0].src);
  assert.equal(released, 'released');
  assert.deepEqual(page.problems.splice(0), ['console: Failed to load resource: net::ERR_FILE_NOT_FOUND'], 'only the probe failed');
  assert.deepEqual((await pictures()).map((p) => p.alt), ['Photo 2', 'Photo 3']);
});

test('the sidebar and top bar are rebuilt only when what they show changes', async () => {
  const page = await app.open();
  const mark = () => page.evaluate(() => {
    document.querySelector('#sidebar nav button').dataset.probe = '1';
    document.querySelector('#topbar .pill').dataset.probe = '1';
  });
  const kept = () => page.evaluate(() => [
    Boolean(document.querySelector('#sidebar [data-probe]')), Boolean(document.querySelector('#topbar [data-probe]')),
  ]);
  await mark();
  await page.evaluate(() => render());
  assert.deepEqual(await kept(), [true, true], 'a redraw of the same view keeps both');

  await page.locator('#sidebar [data-value=tours]').click();
  assert.deepEqual(await kept(), [true, true], 'another view moves the mark and keeps both');
  assert.deepEqual(await page.locator('#sidebar [aria-current=page]').allTextContents(), ['Tours']);
  assert.deepEqual(await page.locator('#sidebar .active').allTextContents(), ['Tours']);
  await page.evaluate(() => nav('builder'));
  assert.deepEqual(await page.locator('#sidebar [aria-current=page]').allTextContents(), ['Tours'], 'a tour page marks Tours');
  await page.evaluate(() => nav('help'));
  assert.equal(await page.locator('#sidebar [aria-current], #sidebar .active').count(), 0, 'a page of no entry marks none');
  await page.locator('#sidebar [data-value=tours]').click();
  await expectFocusKept(page);

  await mark();
  await page.evaluate(() => { connectionIssue = 'Gemini quota limit'; render(); });
  assert.deepEqual(await kept(), [true, false], 'a new connection label redraws the top bar');
  assert.equal(await page.locator('#topbar .pill').textContent(), 'Gemini quota limit');
});

// A keyboard user on a navigation entry stays on it when the view redraws.
async function expectFocusKept(page) {
  await page.locator('#sidebar [data-value=tours]').focus();
  await page.evaluate(() => render());
  assert.equal(await page.evaluate(() => document.activeElement.dataset.value), 'tours');
}

test('cards far below the window are in the page, found by their text and usable', async () => {
  const custom = Array.from({ length: 150 }, (_, i) => ({
    id: `c${i}`, name: `Lookout ${i + 1}`, region: 'Added by you', category: 'Personal place', emoji: '⌖', x: 50, y: 50, story: `Story ${i + 1}`,
  }));
  const memories = Array.from({ length: 120 }, (_, i) => ({
    id: `m${i}`, title: `Walk ${i + 1}`, at: '2026-06-14T09:30:00.000Z', places: ['p1', 'p2'], note: `Note ${i + 1}`, sample: false,
  }));
  const photos = Array.from({ length: 8 }, (_, i) => photo(i + 1, jpeg('gray')));
  const page = await app.open({ storage: { [STATE_KEY]: storedRecord({ custom, memories, photos }) } });

  // A switch draws the first cards within its frame and the rest in the frames after, in order,
  // leaving the focus on the view's heading.
  const first = await page.evaluate(() => {
    document.querySelector('#sidebar [data-value=explore]').click();
    return document.querySelectorAll('#app .place-card').length;
  });
  assert.ok(first > 12 && first < 158, `${first} cards drawn with the switch`);
  await page.waitForFunction(() => document.querySelectorAll('#app .place-card').length === 158);
  const names = await page.locator('#app .place-card h2, #app .place-card h3').allTextContents();
  assert.deepEqual(names.slice(8), custom.map((p) => p.name));
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Explore anywhere');
  await page.getByRole('heading', { name: 'Lookout 150', exact: true }).scrollIntoViewIfNeeded();
  await page.locator('.place-card', { hasText: 'Lookout 150' }).getByRole('button', { name: 'Explore story' }).click();
  assert.equal(await page.locator('#modal-title').textContent(), 'Lookout 150');
  assert.equal(await page.locator('#modal .place-story').textContent(), 'Story 150');
  await page.keyboard.press('Escape');

  // The builder's long list of places: the first choices with the switch, all of them in the
  // frame after, the shown choice unchanged; the last one can be added.
  const choices = () => page.locator('#add-stop option').allTextContents();
  const drawn = await page.evaluate(() => {
    nav('tours');
    document.querySelector('#app [data-action=new-plan]').click();
    const list = document.getElementById('add-stop');
    return { count: list.options.length, shown: list.value };
  });
  assert.ok(drawn.count > 12 && drawn.count < 158, `${drawn.count} choices drawn with the switch`);
  await page.waitForFunction(() => document.getElementById('add-stop').options.length === 158);
  assert.deepEqual((await choices()).slice(8), custom.map((p) => p.name));
  assert.equal(await page.inputValue('#add-stop'), drawn.shown);
  await page.selectOption('#add-stop', { label: 'Lookout 150' });
  await page.getByRole('button', { name: 'Add selected stop' }).click();
  assert.deepEqual(await page.locator('.plan-stop strong').allTextContents(), ['Lookout 150']);
  assert.equal((await choices()).length, 157);

  await page.evaluate(() => nav('memories'));
  const last = page.locator('.memory-card', { hasText: 'Walk 120' });
  await last.scrollIntoViewIfNeeded();
  // A card skipped while off-screen is laid out in the frame after it scrolls into view.
  await page.waitForFunction(() => [...document.querySelectorAll('.memory-card')]
    .find((card) => card.querySelector('h2')?.textContent === 'Walk 120').innerText.trim() !== '');
  assert.equal(await last.locator('h2').textContent(), 'Walk 120');
  assert.deepEqual(await last.locator('.timeline li').allInnerTexts(),
    ['Marina Bay waterfront\nRecorded during this trip', 'Rosie visitor center\nRecorded during this trip']);
  const dated = await page.evaluate(() => new Date('2026-06-14T09:30:00.000Z').toLocaleDateString());
  assert.equal(await last.locator('.eyebrow').innerText(), `${dated} · Observation`.toUpperCase());
  const lastPhoto = page.locator('.photo-card').last();
  await lastPhoto.scrollIntoViewIfNeeded();
  await page.waitForFunction(() => {
    const image = [...document.querySelectorAll('.photo-card img')].at(-1);
    return image.complete && image.naturalWidth === 40;
  });
  const box = await lastPhoto.locator('img').boundingBox();
  assert.equal(Math.round(box.height), 180, 'the picture keeps its size when drawn late');
  await lastPhoto.getByRole('button', { name: 'Remove photo' }).click();
  assert.equal(await page.locator('#modal-title').isVisible(), true);
});

test('a redraw keeps unchanged cards, replaces a changed one, and leaves what a full redraw would', async () => {
  const memories = Array.from({ length: 6 }, (_, i) => ({
    id: `m${i}`, title: `Walk ${i + 1}`, at: '2026-06-14T09:30:00.000Z', places: ['p1'], note: `Note ${i + 1}`, sample: false,
  }));
  const page = await app.open({ storage: { [STATE_KEY]: storedRecord({ memories }) } });
  await page.evaluate(() => nav('memories'));
  // A property set on each node, text included (not in the markup), tells a kept node from a new one.
  await page.evaluate(() => {
    window.cardNodes = (card) => {
      const walker = document.createTreeWalker(card);
      const nodes = [card];
      while (walker.nextNode()) nodes.push(walker.currentNode);
      return nodes;
    };
    document.querySelectorAll('#app .memory-card').forEach((card) => window.cardNodes(card).forEach((node) => { node.probe = true; }));
  });

  const { cards, redrawn, full } = await page.evaluate(() => {
    document.activeElement.blur();
    state.memories.find((m) => m.title === 'Walk 2').note = 'Rewritten <b>note</b>';
    state.memories = state.memories.filter((m) => m.title !== 'Walk 4');
    state.memories.unshift({ ...state.memories[0], id: 'm-new', title: 'Walk 0', note: 'Added' });
    render();
    const cards = [...document.querySelectorAll('#app .memory-card')].map((card) => [
      card.querySelector('h2').textContent, window.cardNodes(card).filter((node) => !node.probe).length,
    ]);
    const redrawn = document.getElementById('app').innerHTML;
    document.getElementById('app').replaceChildren();
    render();
    return { cards, redrawn, full: document.getElementById('app').innerHTML };
  });
  const fresh = Object.fromEntries(cards);
  assert.deepEqual(Object.keys(fresh).sort(), ['Walk 0', 'Walk 1', 'Walk 2', 'Walk 3', 'Walk 5', 'Walk 6']);
  assert.ok(fresh['Walk 0'] > 0 && fresh['Walk 2'] > 0, 'the added and the changed card are drawn');
  for (const title of ['Walk 1', 'Walk 3', 'Walk 5', 'Walk 6']) assert.equal(fresh[title], 0, `${title} keeps its nodes`);
  assert.equal(redrawn, full, 'the same DOM as a redraw from nothing');
  assert.match(redrawn, /Rewritten &lt;b&gt;note&lt;\/b&gt;/);
});

test('a field the user typed into is drawn afresh from the record, and keeps the focus', async () => {
  const page = await app.open();
  await page.evaluate(() => nav('explore'));
  await page.locator('#search').focus();
  const after = await page.evaluate(() => {
    const field = document.getElementById('search');
    field.value = 'typed, not yet searched';
    render();
    const now = document.getElementById('search');
    return { replaced: now !== field, value: now.value, focused: document.activeElement === now };
  });
  assert.deepEqual(after, { replaced: true, value: '', focused: true });
});

// A probe view of cards listed in `window.cardList` (each [id, text]) inside a container of the
// class `window.gridClass`; every redraw must leave exactly what a redraw from nothing leaves.
async function openCardProbe() {
  const page = await app.open();
  await page.evaluate(() => {
    window.cardList = [];
    window.gridClass = 'cards-grid';
    VIEWS.probe = () => `<h1 tabindex="-1">Probe</h1><div class="${window.gridClass}">`
      + window.cardList.map(([id, text]) => card(`<article class="card" data-id="${id}"><p>${escapeHTML(text)}</p>`
        + `<button type="button" data-action="ask">Ask ${id}</button></article>`)).join('')
      + '</div>';
    nav('probe');
  });
  return page;
}

test('cards keep their nodes while their markup stands, and any redraw leaves what a full redraw would', async () => {
  const page = await openCardProbe();
  const cards = (n, from = 0) => Array.from({ length: n }, (_, i) => [`c${from + i}`, `Card ${from + i}`]);
  const changed = cards(12).map(([id, text]) => [id, id === 'c5' ? 'Changed <b>' : text]);
  const steps = [
    ['twelve cards', cards(12)],
    ['one text changed', changed],
    ['two added ahead', [...cards(2, 100), ...changed]],
    ['order reversed', cards(12).reverse()],
    ['most removed', cards(3, 4)],
    ['the same card twice', [['c1', 'Card 1'], ['c1', 'Card 1'], ['c2', 'Card 2']]],
    ['container changed', [['c1', 'Card 1'], ['c2', 'Card 2']], 'cards-grid wide'],
    ['emptied', []],
  ];
  for (const [name, list, gridClass = 'cards-grid'] of steps) {
    const result = await page.evaluate(([list, gridClass]) => {
      const before = new Map([...document.querySelectorAll('#app [data-id]')].map((node) => [node, node.outerHTML]));
      window.cardList = list;
      window.gridClass = gridClass;
      render();
      const drawn = document.getElementById('app').innerHTML;
      // Cards left as they were (a changed card may be kept with its new content merged in).
      const kept = [...document.querySelectorAll('#app [data-id]')]
        .filter((node) => before.get(node) === node.outerHTML).length;
      document.getElementById('app').replaceChildren();
      render();
      return { drawn, full: document.getElementById('app').innerHTML, kept };
    }, [list, gridClass]);
    assert.equal(result.drawn, result.full, name);
    if (name === 'one text changed') assert.equal(result.kept, 11, name);
    if (name === 'two added ahead') assert.equal(result.kept, 12, name);
  }
  assert.deepEqual(page.problems, []);
});

test('a card changed by a script, a busy change, or a live field inside is drawn afresh', async () => {
  const page = await openCardProbe();
  const outcome = await page.evaluate(() => {
    window.cardList = [['a', 'Card A'], ['b', 'Card B'], ['c', 'Card C']];
    render();
    const [a, b, c] = document.querySelectorAll('#app [data-id]');
    a.querySelector('p').textContent = 'Written by a script';
    b.classList.add('highlight');
    render();
    const written = document.querySelector('#app [data-id=a]');
    const classed = document.querySelector('#app [data-id=b]');
    const keptC = document.querySelector('#app [data-id=c]') === c;
    aiBusy = true;
    render();
    const busy = [...document.querySelectorAll('#app [data-action=ask]')].map((button) => [button.disabled, button.getAttribute('aria-disabled')]);
    aiBusy = false;
    render();
    const idle = [...document.querySelectorAll('#app [data-action=ask]')].map((button) => [button.disabled, button.getAttribute('aria-disabled')]);
    return {
      text: written.querySelector('p').textContent, classed: classed.className, keptC, busy, idle,
    };
  });
  assert.deepEqual(outcome, {
    text: 'Card A', classed: 'card', keptC: true,
    busy: [[true, 'true'], [true, 'true'], [true, 'true']],
    idle: [[false, 'false'], [false, 'false'], [false, 'false']],
  });

  // A card whose markup is not one element is drawn inline, as plain markup.
  const inline = await page.evaluate(() => {
    VIEWS.probe = () => `<div class="cards-grid">${card('Loose text')}${card('<b>one</b><i>two</i>')}</div>`;
    render();
    return document.getElementById('app').innerHTML;
  });
  assert.equal(inline, '<div class="cards-grid">Loose text<b>one</b><i>two</i></div>');
});

test('the builder keeps its place list across redraws until the user picks from it', async () => {
  const page = await app.open();
  await page.evaluate(() => nav('builder'));
  const list = () => page.evaluate(() => {
    const select = document.getElementById('add-stop');
    const same = select === window.lastList;
    window.lastList = select;
    return { same, value: select.value };
  });
  const first = await list();
  await page.evaluate(() => render());
  assert.equal((await list()).same, true, 'an untouched list is kept');
  await page.selectOption('#add-stop', { index: 2 });
  await page.locator('[data-action=save-plan]').focus();
  await page.evaluate(() => render());
  assert.deepEqual(await list(), { same: false, value: first.value }, 'a picked list is drawn afresh from the record');
});

// The reconciler on its own, steered only by its hooks: which nodes stay, which are updated in
// place, which are replaced, and where a stand-in puts a node kept aside.
test('the reconciler keeps equal nodes, updates same shells in place and obeys its hooks', async () => {
  const page = await app.open();
  const outcome = await page.evaluate(() => {
    const draw = (markup, hooks) => {
      const fresh = document.createElement('template');
      fresh.innerHTML = markup;
      reconcileChildren(root, fresh.content, hooks);
    };
    const root = document.createElement('div');
    draw('<p id="a">A</p><ul class="l"><li>1</li><li>2</li></ul><input id="f"><p id="z">Z</p>');
    const [a, list, first, field, z] = ['#a', 'ul', 'li', '#f', '#z'].map((s) => root.querySelector(s));
    const updated = [];
    // An addition before the list, an item changed inside it, and a field that must not stay.
    draw('<p id="new">N</p><p id="a">A</p><ul class="l"><li>1</li><li>two</li></ul><input id="f"><p id="z">Z</p>', {
      mayKeep: (node) => node.id !== 'f',
      beforeUpdate: (node) => { updated.push(node.localName); return node.localName !== 'input'; },
    });
    const plain = {
      html: root.innerHTML,
      kept: [a, list, first, z].map((node) => root.contains(node)),
      fieldReplaced: !root.contains(field),
      updated,
    };
    // A stand-in comment is replaced by the node it names, kept whole, and reported as placed.
    draw('<p id="a">A</p><section>kept aside</section><p id="z">Z</p>');
    const aside = root.querySelector('section');
    aside.dataset.probe = 'changed by a script';
    const placed = [];
    draw('<p id="a">A</p><p id="b">B</p><!--slot--><p id="z">Z</p>', {
      standIn: (node) => (node.nodeType === Node.COMMENT_NODE ? aside : node),
      isFixed: (node) => node === aside,
      placed: (fresh, node) => { if (fresh.nodeType === Node.COMMENT_NODE) placed.push(node); },
    });
    const standIn = { placed: placed[0] === aside, inPage: root.contains(aside), html: root.innerHTML };
    // A shell refused by `beforeUpdate` is replaced rather than updated.
    const section = root.querySelector('section');
    draw('<p id="a">A</p><section>changed</section><p id="z">Z</p>', { beforeUpdate: () => false });
    return {
      plain,
      standIn,
      refused: { replaced: !root.contains(section), html: root.innerHTML },
    };
  });
  assert.deepEqual(outcome.plain, {
    html: '<p id="new">N</p><p id="a">A</p><ul class="l"><li>1</li><li>two</li></ul><input id="f"><p id="z">Z</p>',
    kept: [true, true, true, true],
    fieldReplaced: true,
    updated: ['ul', 'li', 'input'],
  });
  assert.deepEqual(outcome.standIn, {
    placed: true, inPage: true, html: '<p id="a">A</p><p id="b">B</p><section data-probe="changed by a script">kept aside</section><p id="z">Z</p>',
  });
  assert.deepEqual(outcome.refused, { replaced: true, html: '<p id="a">A</p><section>changed</section><p id="z">Z</p>' });
});
