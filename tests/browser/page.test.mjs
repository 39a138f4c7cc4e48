// The service's page and the JavaScript client in a real browser (Debian's
// chromium, headless, driven by Playwright) against vornik-posd and a virtual
// printer: the page lists the LDNs, prints, shows a cover opened at the
// printer, previews, kicks the drawer; a page of another origin can do
// nothing until `vornik-pos allow-origin` lets it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync, readFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { startPrinter, addDrawer, startService, cleanup, until, vornikPos, BUILD } from '../../clients/js/test/fixture.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const CHROMIUM = process.env.VORNIK_CHROMIUM || '/usr/lib/chromium/chromium';
// playwright-core as `make test` installs it (npm ci into the build tree).
const playwright = join(BUILD, 'node-tests/node_modules/playwright-core/index.mjs');
if (!existsSync(playwright)) throw new Error(`no ${playwright}: make test installs it (npm ci of tests/browser)`);
if (!existsSync(CHROMIUM)) throw new Error(`no browser at ${CHROMIUM}: make deps installs Debian's chromium`);
const { chromium } = await import(pathToFileURL(playwright).href);

const count = (bytes, text) => bytes.toString('latin1').split(text).length - 1;
// A 24x8 PNG (a black and white chequer), as a file dropped on the page would be.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAABgAAAAICAAAAADGymC/AAAAGklEQVR4nGNgYGBg+P///39sNLUkaG0+EAAAXXNfoT4yhIAAAAAASUVORK5CYII=', 'base64');

let printer, service, browser, page, other, otherOrigin;
const scriptErrors = [];
const drawer = 'WebTill';

before(async () => {
  printer = await startPrinter({ drawerMs: 2000 });
  addDrawer(drawer, printer.ldn);
  service = await startService();
  // A second web server: a POS page of another origin, with its own copy of the client.
  const client = readFileSync(join(here, '../../clients/js/posd-client.js'));
  other = createServer((req, res) => {
    if (req.url === '/posd-client.js') res.writeHead(200, { 'Content-Type': 'text/javascript' }).end(client);
    else res.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><title>another POS</title>');
  });
  await new Promise((ready) => other.listen(0, '127.0.0.1', ready));
  otherOrigin = `http://127.0.0.1:${other.address().port}`;
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox'] });
  page = await browser.newPage();
  // Script errors and refused content (the page's security policy) show up here.
  page.on('pageerror', (e) => scriptErrors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) scriptErrors.push(m.text());
  });
  await page.goto(service.url + '/');
  await page.locator('#connection', { hasText: 'live' }).waitFor({ timeout: 10000 });
});

after(async () => {
  await browser?.close();
  other?.close();
  await cleanup();
});

const lastLog = () => page.locator('#log li').first();

test('the page lists the LDNs', async () => {
  for (const ldn of [printer.ldn, drawer]) await page.locator(`#devices li[data-ldn="${ldn}"]`).waitFor({ timeout: 5000 });
  assert.equal(await page.locator('#printer option').count(), 1);
  assert.equal(await page.locator('#drawer').inputValue(), drawer);
});

test('Print sends the receipt, with its bar code and dropped image, to the printer', async () => {
  await page.fill('#text', 'BROWSER RECEIPT\nTea\t2.40');
  await page.uncheck('#heading');
  await page.fill('#barcode', '4006381333931');
  await page.selectOption('#symbology', 'EAN13');
  await page.setInputFiles('#file', { name: 'logo.png', mimeType: 'image/png', buffer: PNG });
  await page.locator('#log li', { hasText: 'logo.png taken' }).waitFor();
  await page.click('#print');
  await page.locator('#log li.ok', { hasText: 'printed' }).waitFor({ timeout: 10000 });
  await until(() => count(printer.received(), '\u001bi') === 1, 2000, 'the receipt up to its cut');
  const bytes = printer.received();
  assert.equal(count(bytes, 'BROWSER RECEIPT\n'), 1);
  assert.equal(count(bytes, 'Tea' + ' '.repeat(35) + '2.40\n'), 1, 'two columns across the line');
  assert.equal(count(bytes, '4006381333931'), 1, 'the bar code');
  assert.equal(count(bytes, '\u001dv0'), 1, 'the image as a raster');
  await page.click('#drop-clear');
  await page.fill('#barcode', '');
});

test('a cover opened at the printer shows on the page within 2 s', async () => {
  const status = page.locator(`#devices li[data-ldn="${printer.ldn}"] .status`);
  printer.command('cover open');
  await status.locator('.chip', { hasText: 'cover open' }).waitFor({ timeout: 2000 });
  printer.command('cover closed');
  await status.locator('.chip', { hasText: 'cover closed' }).waitFor({ timeout: 2000 });
});

test('the preview shows the receipt and prints nothing', async () => {
  const before = printer.received().length;
  await page.fill('#text', 'PREVIEWED');
  await page.click('#preview');
  await page.locator('#log li', { hasText: 'Preview' }).first().waitFor({ timeout: 10000 });
  assert.equal(await lastLog().getAttribute('class'), 'ok', await lastLog().innerText());
  // The picture on the page, read back through a canvas: paper width, and ink on it.
  const shown = await page.locator('#preview-img').evaluate(async (img) => {
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    let dark = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] < 128) dark++;
    return { src: img.src.slice(0, 5), width: img.naturalWidth, height: img.naturalHeight, dark };
  });
  assert.equal(shown.src, 'blob:');
  assert.equal(shown.width, 576, JSON.stringify(shown));
  assert.ok(shown.height > 20 && shown.dark > 200, JSON.stringify(shown));
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(count(printer.received().subarray(before), 'PREVIEWED'), 0);
});

test('Open Drawer kicks the drawer and the page shows it open', async () => {
  const kicks = count(printer.received(), '\u001bp');
  await page.click('#open-drawer');
  await page.locator('#log li.ok', { hasText: 'kicked open' }).waitFor({ timeout: 5000 });
  await until(() => count(printer.received(), '\u001bp') === kicks + 1, 2000, 'one kick');
  await page.locator(`#devices li[data-ldn="${drawer}"] .chip`, { hasText: 'drawer open' }).waitFor({ timeout: 3000 });
});

test('a page of another origin can print and kick only once it is allowed', async () => {
  const pos = await browser.newPage();
  await pos.goto(otherOrigin + '/');
  const tryAll = () => pos.evaluate(async ({ url, ldn, drawer }) => {
    const { connect, job } = await import('/posd-client.js');
    const client = connect({ url });
    const outcome = async (work) => work.then(() => 'done', (e) => `${e.code}: ${e.message}`);
    return {
      print: await outcome(client.printer(ldn).print(job().text('FROM ANOTHER ORIGIN').cut())),
      kick: await outcome(client.drawer(drawer).open()),
    };
  }, { url: service.url, ldn: printer.ldn, drawer });

  const before = printer.received().length;
  const refused = await tryAll();
  for (const what of ['print', 'kick']) {
    assert.match(refused[what], /^origin_refused: .*vornik-pos allow-origin http:\/\/127\.0\.0\.1:\d+/, what);
  }
  await new Promise((r) => setTimeout(r, 300));
  const after = printer.received().subarray(before);
  assert.equal(count(after, 'FROM ANOTHER ORIGIN'), 0);
  assert.equal(count(after, '\u001bp'), 0);

  vornikPos('allow-origin', otherOrigin);
  assert.deepEqual(await tryAll(), { print: 'done', kick: 'done' });
  await until(() => count(printer.received(), 'FROM ANOTHER ORIGIN') === 1, 2000, 'printed once');
  // The till's own retry of a receipt: answered from the first print, and the page can tell.
  const replayed = await pos.evaluate(async ({ url, ldn }) => {
    const { connect, job } = await import('/posd-client.js');
    const printer = connect({ url }).printer(ldn);
    const receipt = job().text('RETRIED FROM ANOTHER ORIGIN').cut();
    await printer.print(receipt);
    return (await printer.print(receipt)).replayed;
  }, { url: service.url, ldn: printer.ldn });
  assert.equal(replayed, true);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(count(printer.received(), 'RETRIED FROM ANOTHER ORIGIN'), 1);
  vornikPos('deny-origin', otherOrigin);
  await pos.close();
});

test('the page ran without script errors', () => {
  assert.deepEqual(scriptErrors, []);
});
