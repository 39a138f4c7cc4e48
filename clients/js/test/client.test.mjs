// The client against a real vornik-posd and virtual printers: a receipt's
// bytes arrive, events arrive, the event stream comes back after the service
// restarts, and a receipt retried after a lost answer prints once.
// Run: node --experimental-websocket --test clients/js/test/
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';

import { connect, job, imageDataToBmp, PosdError } from '../posd-client.js';
import { startPrinter, addDrawer, startService, cleanup, until, nextEvent } from './fixture.mjs';

const count = (bytes, text) => bytes.toString('latin1').split(text).length - 1;

let printer, service, client;
const drawer = 'NodeTill';
before(async () => {
  printer = await startPrinter({ drawerMs: 2000 });
  addDrawer(drawer, printer.ldn);
  service = await startService();
  client = connect({ url: service.url, reconnect: { initial: 100, max: 500, handshake: 1000 } });
});
after(async () => {
  client.close();
  await cleanup();
});

test('the job builder writes the print data the driver takes', async () => {
  const cases = [
    [(j) => j.text('Hi'), 'Hi\n'],
    [(j) => j.text('Hi', { bold: true, align: 'center' }).text('next'), '\u001b|cA\u001b|bCHi\n\u001b|Nnext\n'],
    [(j) => j.text('Big', { size: 'double' }), '\u001b|4CBig\n'],
    [(j) => j.text('Tall', { size: 'tall', align: 'right' }), '\u001b|rA\u001b|3CTall\n'],
    [(j) => j.text('a\nb'), 'a\nb\n'],
    [(j) => j.text('no \u001b|bCescape'), 'no |bCescape\n'],
    [(j) => j.columns(['Coffee', '3.50']), 'Coffee' + ' '.repeat(10) + '3.50\n'],
    [(j) => j.columns(['Tea', '1.00'], { size: 'wide' }), '\u001b|2CTea   1.00\n'],
    [(j) => j.columns(['A very long product name', '12.00']), 'A very long pr 12.00\n'],
    [(j) => j.columns(['a', 'b', 'c'], { widths: [4, 4, 6], align: ['left', 'center', 'right'] }), 'a     b        c\n'],
    [(j) => j.line('='), '='.repeat(20) + '\n'],
  ];
  for (const [build, data] of cases) {
    const { operations } = await build(job({ lineWidth: 20 })).build();
    assert.deepEqual(operations, [{ op: 'printNormal', data }], data);
  }
  const { operations } = await job().barcode('123', { symbology: 'Code39', height: 50 }).qr('https://x').feed(2)
    .cut({ partial: true }).image(new Uint8Array([0x42, 0x4d, 1])).build();
  assert.deepEqual(operations.map((o) => o.op), ['printBarCode', 'printBarCode', 'feed', 'cutPaper', 'printImage']);
  assert.equal(operations[1].symbology, 'QRCode');
  assert.equal(operations[3].percentage, 90);
  assert.equal(operations[4].image, 'Qk0B');
  assert.throws(() => job().text('x', { size: 9 }), RangeError);
});

test('pixels become a BMP the driver can read', () => {
  // 2x2: red, transparent / black, white. Rows bottom-up, BGR, each padded to 8 bytes.
  const data = new Uint8ClampedArray([255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255]);
  const bmp = imageDataToBmp({ width: 2, height: 2, data });
  assert.equal(bmp.length, 54 + 16);
  assert.equal(String.fromCharCode(bmp[0], bmp[1]), 'BM');
  assert.deepEqual([...bmp.subarray(54)], [0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0]);
});

test('a receipt prints its bytes, and status and drawer events arrive', async () => {
  const snapshot = nextEvent(client, 'status', (e) => e.device === printer.ldn && e.event === 'Snapshot');
  await snapshot;
  const receipt = client.job().text('NODE RECEIPT', { bold: true, align: 'center' }).columns(['Coffee', '3.50'])
    .barcode('4006381333931', { symbology: 'EAN13' }).feed(3).cut();
  const answer = await client.printer(printer.ldn).print(receipt);
  assert.equal(answer.result, 0);
  // The virtual printer records what it read a moment after the driver wrote it.
  await until(() => count(printer.received(), '\u001bi') === 1, 2000, 'the receipt up to its cut');
  const bytes = printer.received();
  assert.equal(count(bytes, '\u001bG\u0001NODE RECEIPT\n'), 1, 'bold text');
  assert.equal(count(bytes, 'Coffee' + ' '.repeat(32) + '3.50\n'), 1, 'columns across 42 characters');
  assert.equal(count(bytes, '4006381333931'), 1, 'the bar code');
  assert.equal(count(bytes, '\u001bi'), 1, 'the cut');

  const cover = nextEvent(client, 'status', (e) => e.name === 'PTR_SUE_COVER_OPEN', 2000);
  printer.command('cover open');
  const e = await cover;
  assert.equal(e.device, printer.ldn);
  assert.equal(client.state(printer.ldn).coverOpen, true);
  printer.command('cover closed');
  await nextEvent(client, 'status', (x) => x.name === 'PTR_SUE_COVER_OK', 2000);

  const opened = nextEvent(client, 'drawer', (x) => x.device === drawer && x.opened, 2000);
  await client.drawer(drawer).open();
  await opened;
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(count(printer.received(), '\u001bp'), 1, 'one kick');
});

test('refusals and failures say what happened', async () => {
  const cases = [
    { what: 'an unknown printer', call: () => client.printer('NoSuchLdn').print(job().text('x')),
      check: { status: 404, result: 109 } },
    { what: 'a bar code the symbology cannot hold',
      call: () => client.printer(printer.ldn).print(job().barcode('not digits', { symbology: 'EAN13' })),
      check: { status: 422, result: 106, code: 'opos', failedOperation: 0 } },
    { what: 'a refused origin',
      call: () => connect({ url: service.url, fetch: (u, o) => fetch(u, { ...o, headers: { ...o.headers, Origin: 'http://evil.example' } }) }).devices(),
      check: { status: 403, code: 'origin_refused' }, words: /not on its allow list.*vornik-pos allow-origin/ },
    { what: 'a service that is not there', call: () => connect({ url: 'http://127.0.0.1:9' }).devices(),
      check: { status: 0, code: 'unreachable' }, words: /Cannot reach the print service/ },
  ];
  for (const c of cases) {
    const err = await c.call().then(() => null, (x) => x);
    assert.ok(err instanceof PosdError, `${c.what}: ${err}`);
    for (const [k, v] of Object.entries(c.check)) assert.equal(err[k], v, `${c.what}: ${k} (${err.message})`);
    if (c.words) assert.match(err.message, c.words, c.what);
    assert.ok(err.resultName || err.code === 'unreachable', `${c.what}: ${err.message}`);
  }
});

test('a receipt retried after its answer was lost prints once', async () => {
  let lose = 1;
  const lossy = connect({
    url: service.url,
    fetch: async (u, o) => {
      const res = await fetch(u, o);
      if (o.method === 'POST' && lose-- > 0) throw new TypeError('fetch failed (answer lost)');
      return res;
    },
  });
  const receipt = lossy.job().text('RETRIED ONCE').cut();
  const answer = await lossy.printer(printer.ldn).print(receipt);
  assert.equal(answer.replayed, true, 'the second try was answered from the first');
  await until(() => count(printer.received(), 'RETRIED ONCE') > 0, 2000, 'printed');
  assert.equal(count(printer.received(), 'RETRIED ONCE'), 1);

  // Printing the same receipt again (the till's own retry) does not print it twice either ...
  await lossy.printer(printer.ldn).print(receipt);
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(count(printer.received(), 'RETRIED ONCE'), 1);
  // ... but a receipt that failed for good prints when it is tried again.
  const bad = job().text('AFTER A FAILURE').barcode('x', { symbology: 'EAN13' });
  await assert.rejects(lossy.printer(printer.ldn).print(bad), PosdError);
  assert.equal(bad.idempotencyKey, null, 'a definite answer ends the key');
});

test('the event stream comes back after the service restarts', async () => {
  const closed = nextEvent(client, 'connection', (c) => c.state === 'reconnecting');
  await service.stop();
  await closed;
  // While the service is away a receipt waits for no answer: it fails, and keeps its key.
  const receipt = job().text('AFTER RESTART').cut();
  await assert.rejects(client.printer(printer.ldn).print(receipt, { retries: 0 }), { code: 'unreachable' });
  const key = receipt.idempotencyKey;
  assert.ok(key);

  const open = nextEvent(client, 'connection', (c) => c.state === 'open' && c.reconnected, 8000);
  const snapshot = nextEvent(client, 'status', (e) => e.event === 'Snapshot' && e.device === printer.ldn, 8000);
  service = await startService({ port: service.port });
  await open;
  await snapshot;
  const cover = nextEvent(client, 'status', (e) => e.name === 'PTR_SUE_COVER_OPEN', 2000);
  printer.command('cover open');
  await cover;
  printer.command('cover closed');

  await client.printer(printer.ldn).print(receipt);
  assert.equal(receipt.idempotencyKey, key, 'the same key after the restart');
  await until(() => count(printer.received(), 'AFTER RESTART') === 1, 2000, 'printed once');
});
