// The page's pictures in the documentation: node tests/browser/screenshot.mjs [DIR]
// (default docs/screenshots). Starts vornik-posd with a virtual printer and a
// drawer as the browser tests do, prints a receipt with a bar code and an
// image, opens the cover and takes the page.
import { join, dirname } from 'node:path';
import { readFileSync, readdirSync, copyFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { startPrinter, addDrawer, startService, cleanup, BUILD, bin, scratch } from '../../clients/js/test/fixture.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2] || join(here, '../../docs/screenshots');
const { chromium } = await import(pathToFileURL(join(BUILD, 'node-tests/node_modules/playwright-core/index.mjs')).href);

const printer = await startPrinter({ drawerMs: 0 });
addDrawer('Till', printer.ldn);
const service = await startService();
const browser = await chromium.launch({ executablePath: process.env.VORNIK_CHROMIUM || '/usr/lib/chromium/chromium',
                                        headless: true, args: ['--no-sandbox'] });
try {
  const page = await browser.newPage({ viewport: { width: 1360, height: 820 }, deviceScaleFactor: 1 });
  await page.goto(service.url + '/');
  await page.locator('#connection', { hasText: 'live' }).waitFor();
  await page.fill('#barcode', '4006381333931');
  await page.selectOption('#symbology', 'EAN13');
  await page.setInputFiles('#file', { name: 'demo-logo.bmp', mimeType: 'image/bmp',
                                      buffer: readFileSync(join(here, '../../data/demo-logo.bmp')) });
  await page.locator('#log li', { hasText: 'taken' }).waitFor();
  await page.click('#preview');
  await page.locator('#preview-box').waitFor({ state: 'visible', timeout: 15000 });
  await page.screenshot({ path: join(out, 'posd-preview.png'), fullPage: true });
  console.log(`wrote ${join(out, 'posd-preview.png')}`);
  await page.click('#print');
  await page.locator('#log li', { hasText: 'printed (' }).first().waitFor({ timeout: 15000 });
  await page.click('#open-drawer');
  await page.locator('#log li', { hasText: 'kicked' }).waitFor();
  printer.command('cover open');
  await page.locator('.chip', { hasText: 'cover open' }).waitFor();
  await page.waitForTimeout(1800);
  await page.screenshot({ path: join(out, 'posd-page.png') });
  console.log(`wrote ${join(out, 'posd-page.png')}`);
  // The receipt as the virtual printer drew it from the bytes it received.
  execFileSync(bin('vprinter'), ['--render', printer.record, '--png-dir', join(scratch, 'drawn')]);
  const drawn = readdirSync(join(scratch, 'drawn')).filter((f) => f.endsWith('.png')).sort();
  copyFileSync(join(scratch, 'drawn', drawn[0]), join(out, 'posd-receipt.png'));
  console.log(`wrote ${join(out, 'posd-receipt.png')}`);
} finally {
  await browser.close();
  await cleanup();
}
