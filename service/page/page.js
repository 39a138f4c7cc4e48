// The service's own page: the LDNs with their live status, a receipt to
// print or preview, Open Drawer, and a log of every job in words. It uses the
// JavaScript client as any web POS would.
import { connect } from './posd-client.js';

const client = connect({ url: location.origin });
const $ = (id) => document.getElementById(id);
const devices = new Map();  // ldn -> {ldn, class, uses, state}
let image = null;           // the dropped image as a canvas, at most the paper's width

// ------------------------------------------------------------------ log

function log(action, ok, words) {
  const li = document.createElement('li');
  li.className = ok ? 'ok' : 'failed';
  const time = new Date().toLocaleTimeString();
  li.innerHTML = '<time></time> <b></b> <span></span>';
  li.querySelector('time').textContent = time;
  li.querySelector('b').textContent = action;
  li.querySelector('span').textContent = words;
  $('log').prepend(li);
}

// ------------------------------------------------------------------ devices

function chip(text, kind) {
  const s = document.createElement('span');
  s.className = `chip ${kind}`;
  s.textContent = text;
  return s;
}

function render(ldn) {
  const d = devices.get(ldn);
  const li = document.querySelector(`#devices li[data-ldn="${CSS.escape(ldn)}"]`);
  if (!d || !li) return;
  const st = d.state || {};
  const chips = li.querySelector('.status');
  chips.replaceChildren();
  if (d.class === 'POSPrinter') {
    chips.append(st.coverOpen == null ? chip('cover ?', 'unknown') : st.coverOpen ? chip('cover open', 'bad') : chip('cover closed', 'good'));
    chips.append(st.paperEmpty ? chip('paper out', 'bad') : st.paperNearEnd ? chip('paper near end', 'warn')
      : st.paperEmpty == null ? chip('paper ?', 'unknown') : chip('paper ok', 'good'));
  } else {
    chips.append(st.drawerOpened == null ? chip('drawer ?', 'unknown') : st.drawerOpened ? chip('drawer open', 'warn') : chip('drawer closed', 'good'));
  }
  chips.append(st.held ? chip('held', 'held') : chip('idle', 'unknown'));
}

async function refresh(ldn) {
  try {
    const s = await client.status(ldn);
    const d = devices.get(ldn);
    if (d) d.state = { ...d.state, ...s };
    render(ldn);
  } catch { /* the event stream reports what matters */ }
}

async function loadDevices() {
  let list;
  try {
    list = await client.devices();
  } catch (e) {
    $('devices').innerHTML = '<li class="empty"></li>';
    $('devices').firstChild.textContent = e.message;
    log('Devices', false, e.message);
    return;
  }
  const ul = $('devices');
  ul.replaceChildren();
  if (!list.length) ul.innerHTML = '<li class="empty">No LDNs yet: add one with vornik-pos add-printer.</li>';
  for (const d of list) {
    devices.set(d.ldn, { ...d, state: devices.get(d.ldn)?.state || client.state(d.ldn) || {} });
    const li = document.createElement('li');
    li.dataset.ldn = d.ldn;
    li.dataset.class = d.class;
    li.innerHTML = '<div class="name"><b></b> <small></small></div><div class="status"></div>';
    li.querySelector('b').textContent = d.ldn;
    li.querySelector('small').textContent = d.class === 'POSPrinter' ? `printer · ${d.interface}` : `drawer · on ${d.uses}`;
    ul.append(li);
    render(d.ldn);
    const option = new Option(d.ldn, d.ldn);
    (d.class === 'POSPrinter' ? $('printer') : $('drawer')).append(option);
  }
}

client.on('status', (e) => {
  const d = devices.get(e.device);
  if (!d) return;
  d.state = { ...d.state, ...e.state };
  render(e.device);
  // A snapshot comes before the service has claimed the device for this page: ask again once it has.
  if (e.event === 'Snapshot') setTimeout(() => refresh(e.device), 1500);
  if (e.event === 'StatusUpdate') log(e.device, !/COVER_OPEN|REC_EMPTY|NEAREMPTY/.test(e.name), words(e.name));
});
client.on('error', (e) => log(e.device, false, `error event ${e.name} (${e.result})`));
client.on('connection', (c) => {
  const el = $('connection');
  el.className = `chip ${c.state === 'open' ? 'good' : 'warn'}`;
  el.textContent = c.state === 'open' ? 'live' : c.state === 'reconnecting' ? `reconnecting (attempt ${c.attempt})` : c.state;
  if (c.state === 'open' && c.reconnected) {
    log('Events', true, 'connected again; status is live');
    for (const ldn of devices.keys()) refresh(ldn);
  }
  if (c.state === 'reconnecting' && c.attempt === 1) log('Events', false, 'the connection to the service was lost; trying again');
});

function words(name) {
  return {
    PTR_SUE_COVER_OPEN: 'the cover was opened',
    PTR_SUE_COVER_OK: 'the cover was closed',
    PTR_SUE_REC_EMPTY: 'the paper ran out',
    PTR_SUE_REC_NEAREMPTY: 'the paper is near its end',
    PTR_SUE_REC_PAPEROK: 'the paper is fine again',
    CASH_SUE_DRAWEROPEN: 'the drawer opened',
    CASH_SUE_DRAWERCLOSED: 'the drawer closed',
  }[name] || name;
}

// ------------------------------------------------------------------ the receipt

function receipt() {
  const j = client.job();
  const lines = $('text').value.replace(/\s+$/, '').split('\n');
  if ($('heading').checked && lines.length) j.text(lines.shift(), { bold: true, size: 'double', align: 'center' }).line();
  for (const line of lines) {
    const cells = line.split('\t');
    if (cells.length > 1) j.columns(cells);
    else j.text(line);
  }
  const code = $('barcode').value.trim();
  if (code) {
    const symbology = $('symbology').value;
    if (symbology === 'QRCode') j.qr(code);
    else j.barcode(code, { symbology, height: 80 });
  }
  if (image) j.image(image);
  return j.feed(3).cut();
}

async function run(action, button, work) {
  button.disabled = true;
  try {
    log(action, true, await work());
  } catch (e) {
    log(action, false, e.message);
  } finally {
    button.disabled = false;
  }
}

$('receipt').addEventListener('submit', (event) => {
  event.preventDefault();
  const ldn = $('printer').value;
  if (!ldn) return log('Print', false, 'there is no printer LDN');
  run(`Print on ${ldn}`, $('print'), async () => {
    const r = await client.printer(ldn).print(receipt());
    setTimeout(() => refresh(ldn), 500);
    return `printed (${r.resultName}, output ${r.outputId})`;
  });
});

let previewUrl = null;
$('preview').addEventListener('click', () => {
  const ldn = $('printer').value;
  if (!ldn) return log('Preview', false, 'there is no printer LDN');
  run(`Preview for ${ldn}`, $('preview'), async () => {
    const blob = await client.printer(ldn).preview(receipt());
    if (previewUrl) URL.revokeObjectURL(previewUrl);
    previewUrl = URL.createObjectURL(blob);
    $('preview-img').src = previewUrl;
    $('preview-box').hidden = false;
    return 'shown below; nothing was printed';
  });
});

$('open-drawer').addEventListener('click', () => {
  const ldn = $('drawer').value;
  if (!ldn) return log('Open Drawer', false, 'there is no drawer LDN');
  run(`Open ${ldn}`, $('open-drawer'), async () => {
    await client.drawer(ldn).open();
    return 'the drawer was kicked open';
  });
});

// ------------------------------------------------------------------ the image

const MAX_WIDTH = 512;  // dots: fits 80 mm paper with a margin

async function takeImage(file) {
  if (!file || !file.type.startsWith('image/')) return log('Image', false, 'that is not an image');
  try {
    const bitmap = await createImageBitmap(file);
    const scale = Math.min(1, MAX_WIDTH / bitmap.width);
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(bitmap.width * scale));
    canvas.height = Math.max(1, Math.round(bitmap.height * scale));
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    image = canvas;
    $('drop-img').src = canvas.toDataURL();
    $('drop-img').hidden = false;
    $('drop-clear').hidden = false;
    $('drop-hint').hidden = true;
    log('Image', true, `${file.name || 'image'} taken, ${canvas.width}×${canvas.height} dots`);
  } catch {
    log('Image', false, `${file.name || 'the file'} could not be read as an image`);
  }
}

const drop = $('drop');
drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  takeImage(e.dataTransfer.files[0]);
});
drop.addEventListener('click', (e) => { if (e.target !== $('drop-clear')) $('file').click(); });
$('file').addEventListener('change', () => takeImage($('file').files[0]));
$('drop-clear').addEventListener('click', () => {
  image = null;
  $('drop-img').hidden = true;
  $('drop-clear').hidden = true;
  $('drop-hint').hidden = false;
});

loadDevices();
