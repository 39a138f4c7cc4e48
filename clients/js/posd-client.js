// The JavaScript client of vornik-posd, the print service of the Vornik POS
// driver: print receipts, open cash drawers and follow their status from a
// web page or from Node, without writing the service's JSON or OPOS escape
// sequences by hand.
//
// One ES module, no dependencies, no build step. It needs fetch, Blob and
// (for events) WebSocket: every browser has them; Node 20 has fetch and Blob,
// and WebSocket with --experimental-websocket (Node 22 always), or pass one
// in: connect({WebSocket}).

const ESC = '\u001b|';
const API = '/api/v1';

// ---------------------------------------------------------------- errors

// Words for the OPOS codes a cashier meets.
const RESULT_WORDS = {
  101: 'the device is closed',
  102: 'another application holds the device',
  103: 'the device is not claimed',
  104: 'the service library is missing',
  105: 'the device is disabled',
  106: 'the request was refused as illegal',
  107: 'the printer is not connected or switched off',
  108: 'the printer is off line',
  109: 'there is no such device',
  111: 'the printer did not take the job',
  112: 'the printer did not answer in time',
  113: 'the device is busy',
};
const EXTENDED_WORDS = {
  201: 'the cover is open',
  203: 'the paper has run out',
  207: 'the image cannot be used',
};

/**
 * Everything that goes wrong: the service refused the request, the printer or
 * drawer answered with an OPOS code other than 0, or the service could not be
 * reached. Carries the OPOS code (`result`, `resultName`, `resultExtended`),
 * the system's reason and the HTTP status, and says what happened in words.
 */
export class PosdError extends Error {
  constructor(message, details = {}) {
    super(message);
    this.name = 'PosdError';
    this.code = details.code ?? 'failed';             // 'opos', 'origin_refused', 'token_refused', 'unreachable', or the service's error code
    this.status = details.status ?? 0;                // HTTP status, 0 when no answer came
    this.result = details.result ?? 111;              // OPOS result code
    this.resultName = details.resultName ?? '';
    this.resultExtended = details.resultExtended ?? 0;
    this.systemReason = details.systemReason ?? '';
    this.field = details.field ?? '';                 // the request field the service refused
    this.failedOperation = details.failedOperation ?? null;
    this.body = details.body ?? null;                 // the service's answer as it came
  }
}

function pageOrigin() {
  const loc = globalThis.location;
  return loc && /^https?:$/.test(loc.protocol) ? loc.origin : '';
}

// The error for an answer of the service that is not a success.
function answerError(status, body, what) {
  const b = body && typeof body === 'object' ? body : {};
  const details = {
    status, body, result: b.result, resultName: b.resultName, resultExtended: b.resultExtended,
    systemReason: b.systemReason, field: b.field, failedOperation: b.failedOperation, code: b.error || 'opos',
  };
  if (status === 403 && b.field === 'Origin') {
    const origin = pageOrigin() || 'this origin';
    return new PosdError(`The print service refuses requests from ${origin}: it is not on its allow list. ` +
      `On the service's machine run: vornik-pos allow-origin ${origin}`, { ...details, code: 'origin_refused' });
  }
  if (status === 403 && b.field === 'Host') {
    return new PosdError('The print service refuses the address it was reached by: use 127.0.0.1, localhost ' +
      'or a name it was started with (--host-name)', { ...details, code: 'host_refused' });
  }
  if (status === 401) {
    return new PosdError('The print service refused the client token (missing or wrong): give connect({token}) ' +
      'the token that vornik-pos add-client printed for this client', { ...details, code: 'token_refused' });
  }
  if (b.error) {
    // Refused before any device saw it: the service's own words.
    const field = b.field ? ` (${b.field})` : '';
    return new PosdError(`${what}: ${b.message || b.error}${field}`, details);
  }
  const result = typeof b.result === 'number' ? b.result : 111;
  let words = RESULT_WORDS[result] || 'failed';
  if (result === 114 && EXTENDED_WORDS[b.resultExtended]) words = EXTENDED_WORDS[b.resultExtended];
  const name = b.resultName || `result ${result}`;
  const extended = b.resultExtended ? `, extended ${b.resultExtended}` : '';
  const reason = b.systemReason ? `; ${b.systemReason}` : '';
  const op = b.failedOperation != null ? ` at operation ${b.failedOperation}` : '';
  return new PosdError(`${what}: ${words}${op} (${name} ${result}${extended}${reason})`, { ...details, result });
}

// A fetch that failed without an answer. In a browser that is also what a
// refused origin looks like (the browser hides the refusal from the page), so
// ask once more without CORS: an answer of any kind means the service is
// there and refused this page.
async function unreachableError(url, cause, fetchImpl) {
  const origin = pageOrigin();
  if (origin && new URL(url).origin !== origin) {
    try {
      await fetchImpl(new URL(API, url).href, { mode: 'no-cors', cache: 'no-store' });
      return new PosdError(`The print service at ${new URL(url).origin} refuses this page's origin ${origin}: ` +
        `it is not on its allow list. On the service's machine run: vornik-pos allow-origin ${origin}`,
        { code: 'origin_refused', status: 403, result: 106, resultName: 'OPOS_E_ILLEGAL' });
    } catch { /* not there at all */ }
  }
  const err = new PosdError(`Cannot reach the print service at ${new URL(url).origin} (is vornik-posd running?)` +
    (cause && cause.message ? `: ${cause.message}` : ''), { code: 'unreachable' });
  err.cause = cause;
  return err;
}

// ---------------------------------------------------------------- job builder

function newKey() {
  if (globalThis.crypto && globalThis.crypto.randomUUID) return globalThis.crypto.randomUUID();
  const bytes = new Uint8Array(16);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// Plain text as print data: no escape character gets through, so text from a
// customer or a product list never switches anything on.
function plain(text) {
  return String(text).replace(/\u001b/g, '');
}

const SIZES = { normal: 1, wide: 2, tall: 3, double: 4 };
const ALIGNS = { left: 'lA', center: 'cA', centre: 'cA', right: 'rA' };

function sizeCode(size) {
  if (size === undefined || size === null) return 1;
  const n = typeof size === 'number' ? size : SIZES[size];
  if (![1, 2, 3, 4].includes(n)) throw new RangeError(`size: "normal", "wide", "tall", "double" or 1-4, not ${size}`);
  return n;
}

function alignCode(align) {
  if (align === undefined || align === null || align === 'left') return '';
  const c = ALIGNS[align];
  if (!c) throw new RangeError(`align: "left", "center" or "right", not ${align}`);
  return ESC + c;
}

function base64(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

// RGBA pixels as a 24-bit BMP file (bottom-up rows padded to 4 bytes),
// transparent parts on white paper.
export function imageDataToBmp({ width, height, data }) {
  const row = (width * 3 + 3) & ~3;
  const size = 54 + row * height;
  const out = new Uint8Array(size);
  const v = new DataView(out.buffer);
  out[0] = 0x42; out[1] = 0x4d;
  v.setUint32(2, size, true); v.setUint32(10, 54, true); v.setUint32(14, 40, true);
  v.setInt32(18, width, true); v.setInt32(22, height, true);
  v.setUint16(26, 1, true); v.setUint16(28, 24, true); v.setUint32(34, row * height, true);
  v.setInt32(38, 2835, true); v.setInt32(42, 2835, true);
  for (let y = 0; y < height; y++) {
    let o = 54 + (height - 1 - y) * row;
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      const a = data[i + 3] / 255;
      const mix = (c) => Math.round(c * a + 255 * (1 - a));
      out[o++] = mix(data[i + 2]); out[o++] = mix(data[i + 1]); out[o++] = mix(data[i]);
    }
  }
  return out;
}

// The bytes of an image source: BMP, PNG or JPEG bytes as they are, pixels
// (ImageData, a canvas, an <img>, an ImageBitmap) as a BMP.
async function imageBytes(source) {
  if (source instanceof Uint8Array) return source;
  if (source instanceof ArrayBuffer) return new Uint8Array(source);
  if (typeof Blob !== 'undefined' && source instanceof Blob) return new Uint8Array(await source.arrayBuffer());
  if (source && typeof source.width === 'number' && source.data && source.data.length === source.width * source.height * 4)
    return imageDataToBmp(source);
  if (source && typeof source.getContext === 'function') {
    const ctx = source.getContext('2d');
    return imageDataToBmp(ctx.getImageData(0, 0, source.width, source.height));
  }
  if (source && (source.naturalWidth || source.width)) {
    const w = source.naturalWidth || source.width;
    const h = source.naturalHeight || source.height;
    const canvas = typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(w, h)
      : Object.assign(document.createElement('canvas'), { width: w, height: h });
    const ctx = canvas.getContext('2d');
    ctx.drawImage(source, 0, 0);
    return imageDataToBmp(ctx.getImageData(0, 0, w, h));
  }
  throw new TypeError('image: give ImageData, a canvas, an image, a Blob, or BMP, PNG or JPEG bytes');
}

function fit(text, width, align) {
  const chars = Array.from(text);
  if (chars.length > width) return chars.slice(0, width).join('');
  const pad = ' '.repeat(width - chars.length);
  if (align === 'right') return pad + text;
  if (align === 'center') return pad.slice(0, pad.length >> 1) + text + pad.slice(pad.length >> 1);
  return text + pad;
}

/**
 * A receipt, built step by step; print it with printer(ldn).print(job).
 * Each method returns the builder. Text is plain (escape characters are
 * dropped); raw() takes OPOS print data with escape sequences as it is.
 */
export class Job {
  constructor({ lineWidth = 42 } = {}) {
    if (!Number.isInteger(lineWidth) || lineWidth < 1) throw new RangeError('lineWidth: a whole number of characters');
    this.lineWidth = lineWidth;
    this.idempotencyKey = null;  // made by the first print, kept for its retries
    this._ops = [];              // operations, or promises of them (images)
    this._styled = false;        // the last line switched something on: the next one starts with ESC|N
  }

  _data(data) {
    const last = this._ops[this._ops.length - 1];
    if (last && last.op === 'printNormal') last.data += data;
    else this._ops.push({ op: 'printNormal', data });
    return this;
  }

  _line(text, { bold = false, underline = false, size, align } = {}) {
    const code = sizeCode(size);
    let prefix = this._styled ? ESC + 'N' : '';
    prefix += alignCode(align);
    if (bold) prefix += ESC + 'bC';
    if (underline) prefix += ESC + 'uC';
    if (code !== 1) prefix += ESC + code + 'C';
    this._styled = Boolean(bold || underline || code !== 1 || (align && align !== 'left'));
    return this._data(prefix + plain(text) + '\n');
  }

  /** Text, one printed line per line of `text`. size: 'normal' | 'wide' | 'tall' | 'double' (or OPOS 1-4). */
  text(text, options = {}) {
    for (const line of String(text).replace(/\n$/, '').split('\n')) this._line(line, options);
    return this;
  }

  /** A rule across the paper. */
  line(char = '-') {
    return this._line(String(char).repeat(this.lineWidth).slice(0, this.lineWidth));
  }

  /**
   * Cells on one line across the paper: ['Coffee', '3.50'] puts the price at
   * the right edge. widths (characters) and align ('left' | 'right' | 'center'
   * per cell) are optional: by default every cell after the first takes its
   * own length and is right-aligned, the first takes the rest.
   */
  columns(cells, { widths, align, bold, size, gap = 1 } = {}) {
    const texts = cells.map((c) => plain(c).replace(/\n/g, ' '));
    const code = sizeCode(size);
    const total = code === 2 || code === 4 ? Math.floor(this.lineWidth / 2) : this.lineWidth;
    let w = widths ? widths.slice() : null;
    if (!w) {
      w = texts.map((t) => Array.from(t).length);
      const rest = total - gap * (texts.length - 1) - w.slice(1).reduce((a, b) => a + b, 0);
      w[0] = Math.max(1, rest);
      // Too long for the line: the later cells give way, never below one character.
      let over = w.reduce((a, b) => a + b, 0) + gap * (texts.length - 1) - total;
      for (let i = w.length - 1; i > 0 && over > 0; i--) {
        const cut = Math.min(over, w[i] - 1);
        w[i] -= cut;
        over -= cut;
      }
    }
    const aligns = align || texts.map((_, i) => (i === 0 ? 'left' : 'right'));
    const line = texts.map((t, i) => fit(t, w[i] ?? 0, aligns[i])).join(' '.repeat(gap));
    return this._line(Array.from(line).slice(0, total).join(''), { bold, size });
  }

  /** A bar code. symbology: an OPOS name ('Code128', 'EAN13', 'UPCA', 'Code39', 'QRCode', ...) or number. */
  barcode(data, { symbology = 'Code128', height = 80, width, align = 'center', textPosition = 'below' } = {}) {
    const op = { op: 'printBarCode', data: String(data), symbology, height, alignment: align, textPosition };
    if (width !== undefined) op.width = width;
    this._ops.push(op);
    this._styled = true;  // the driver leaves the alignment as the bar code had it
    return this;
  }

  /** A QR code; size is the module size in dots (4). */
  qr(data, { size = 4, align = 'center' } = {}) {
    this._ops.push({ op: 'printBarCode', data: String(data), symbology: 'QRCode', height: 80, width: size,
                     alignment: align, textPosition: 'none' });
    this._styled = true;
    return this;
  }

  /**
   * An image: ImageData, a canvas, an <img>, an ImageBitmap, a Blob or File,
   * or BMP, PNG or JPEG bytes. width (dots) scales it; as it is by default.
   */
  image(source, { width, align = 'center' } = {}) {
    const op = imageBytes(source).then((bytes) => {
      const o = { op: 'printImage', image: base64(bytes), alignment: align };
      if (width !== undefined) o.width = width;
      return o;
    });
    op.catch(() => {});  // reported by build() (and print()), not as an unhandled rejection before it
    this._ops.push(op);
    this._styled = true;
    return this;
  }

  /** n empty lines. */
  feed(n = 1) {
    this._ops.push({ op: 'feed', lines: n });
    return this;
  }

  /** Cuts the paper (partial: leaves a hinge). */
  cut({ partial = false } = {}) {
    this._ops.push({ op: 'cutPaper', percentage: partial ? 90 : 100 });
    return this;
  }

  /** OPOS print data as it is, escape sequences included ('\u001b|cA...'). */
  raw(data) {
    this._styled = true;
    return this._data(String(data));
  }

  /** The service's job: {operations: [...]} (images are read now). */
  async build() {
    const operations = await Promise.all(this._ops);
    return { operations: operations.map((o) => ({ ...o })) };  // copies: the builder may go on
  }
}

/** A new receipt. lineWidth: characters on a line (42 on 80 mm paper, 32 on 58 mm). */
export function job(options) {
  return new Job(options);
}

async function jobBody(j) {
  if (j instanceof Job) return j.build();
  if (Array.isArray(j)) return { operations: j };
  if (j && Array.isArray(j.operations)) return j;
  throw new TypeError('print: give a job() or {operations: [...]}');
}

// ---------------------------------------------------------------- client

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const DEVICE_EVENTS = ['status', 'outputComplete', 'error', 'drawer'];

// What a status update changes in a device's state.
const STATUS_EFFECTS = {
  PTR_SUE_COVER_OPEN: { coverOpen: true },
  PTR_SUE_COVER_OK: { coverOpen: false },
  PTR_SUE_REC_EMPTY: { paperEmpty: true },
  PTR_SUE_REC_NEAREMPTY: { paperEmpty: false, paperNearEnd: true },
  PTR_SUE_REC_PAPEROK: { paperEmpty: false, paperNearEnd: false },
  CASH_SUE_DRAWEROPEN: { drawerOpened: true },
  CASH_SUE_DRAWERCLOSED: { drawerOpened: false },
};

export class Client {
  constructor({ url = 'http://127.0.0.1:7410', token, WebSocket, devices, lineWidth = 42, retries = 3,
                reconnect = {}, fetch: fetchImpl } = {}) {
    this.url = String(url).replace(/\/+$/, '');
    this.token = token || '';
    this.lineWidth = lineWidth;
    this.retries = retries;
    this._fetch = fetchImpl || globalThis.fetch.bind(globalThis);
    this._WebSocket = WebSocket || globalThis.WebSocket;
    this._eventDevices = devices || null;
    this._reconnect = { initial: 250, max: 10000, handshake: 5000, ...reconnect };
    this._handlers = new Map();
    this._states = new Map();
    this._ws = null;
    this._closed = false;
    this._attempt = 0;
    this._timer = null;
  }

  // ------------------------------------------------------------ HTTP

  async _request(method, path, { body, headers = {}, what = 'The request', blob = false } = {}) {
    const url = this.url + API + path;
    const h = { ...headers };
    if (body !== undefined) h['Content-Type'] = 'application/json';
    if (this.token) h.Authorization = `Bearer ${this.token}`;
    let res;
    try {
      res = await this._fetch(url, { method, headers: h, body: body === undefined ? undefined : JSON.stringify(body),
                                     cache: 'no-store' });
    } catch (e) {
      throw await unreachableError(url, e, this._fetch);
    }
    const type = res.headers.get('content-type') || '';
    if (blob && res.ok && !type.includes('json')) return { res, blob: await res.blob() };
    const text = await res.text();
    let json = null;
    try { json = text ? JSON.parse(text) : null; } catch { /* not JSON: handled below */ }
    if (!res.ok || !json || (typeof json.result === 'number' && json.result !== 0 && res.status !== 202)) {
      if (!json) json = { error: 'bad_answer', message: `HTTP ${res.status} ${text.slice(0, 200)}`, result: 111 };
      const err = answerError(res.status, json, what);
      err.retryAfter = Number(res.headers.get('retry-after')) || 0;
      throw err;
    }
    return { res, json };
  }

  /** The printer and drawer LDNs: [{ldn, class: 'POSPrinter'|'CashDrawer', interface|uses, held}]. */
  async devices() {
    const { json } = await this._request('GET', '/devices', { what: 'Listing the devices' });
    return json.devices;
  }

  /** A device's state: {held, enabled, coverOpen, paperEmpty, paperNearEnd, drawerOpened, last}. */
  async status(ldn) {
    const { json } = await this._request('GET', `/devices/${encodeURIComponent(ldn)}`, { what: `The state of ${ldn}` });
    // Newer than what the event stream last said: state(ldn) gives it from now on.
    if (this._states.has(json.ldn)) {
      const { ldn: _l, class: _c, result: _r, ...state } = json;
      this._states.set(json.ldn, state);
    }
    return json;
  }

  /** A new receipt with this client's line width. */
  job(options) {
    return new Job({ lineWidth: this.lineWidth, ...options });
  }

  printer(ldn) {
    const client = this;
    const path = `/printers/${encodeURIComponent(ldn)}`;
    return {
      ldn,
      job: (options) => client.job(options),
      /**
       * Prints the job inside one transaction: whole or not at all. Resolves
       * with the printer's answer; rejects with a PosdError. A job sent again
       * after no answer came (the network, a restart of the service, a full
       * queue) carries the same idempotency key, so it prints once.
       */
      async print(j, { idempotencyKey, retries = client.retries } = {}) {
        const body = await jobBody(j);
        let key = idempotencyKey;
        if (key === undefined) {
          if (j instanceof Job) key = j.idempotencyKey || (j.idempotencyKey = newKey());
          else key = newKey();
        }
        const headers = key ? { 'Idempotency-Key': key } : {};
        for (let attempt = 0; ; attempt++) {
          try {
            const { res, json } = await client._request('POST', `${path}/jobs`, { body, headers, what: `Printing on ${ldn}` });
            return { ...json, idempotencyKey: key || null, replayed: res.headers.get('idempotent-replayed') === 'true' };
          } catch (e) {
            const unanswered = e.code === 'unreachable' || e.status === 503;
            if (!unanswered || attempt >= retries) {
              // A definite answer ends this key: printing the job again is a new print.
              if (!unanswered && j instanceof Job && idempotencyKey === undefined) j.idempotencyKey = null;
              throw e;
            }
            await sleep(e.retryAfter ? e.retryAfter * 1000 : Math.min(4000, 250 * 2 ** attempt));
          }
        }
      },
      /** What the paper would show: a Blob of a PNG; nothing is printed. */
      async preview(j) {
        const body = await jobBody(j);
        const { blob } = await client._request('POST', `${path}/preview`, { body, blob: true, what: `The preview for ${ldn}` });
        return blob;
      },
      /** CheckHealth: level 'internal' or 'external'; resolves with {result, ..., checkHealthText}. */
      async checkHealth(level = 'internal') {
        const { json } = await client._request('POST', `${path}/check-health`, { body: { level }, what: `Checking ${ldn}` });
        return json;
      },
      status: () => client.status(ldn),
    };
  }

  drawer(ldn) {
    const client = this;
    const path = `/drawers/${encodeURIComponent(ldn)}`;
    return {
      ldn,
      /** Kicks the drawer open; resolves with the answer, rejects with a PosdError. */
      async open() {
        const { json } = await client._request('POST', `${path}/open`, { what: `Opening ${ldn}` });
        return json;
      },
      /** True when the drawer is open. */
      async opened() {
        const { json } = await client._request('GET', path, { what: `The state of ${ldn}` });
        return Boolean(json.drawerOpened);
      },
      status: () => client.status(ldn),
    };
  }

  // ------------------------------------------------------------ events

  /**
   * Handlers: 'status' ({device, event, value, name, state}), 'drawer'
   * ({device, opened}), 'outputComplete' ({device, outputId}), 'error'
   * ({device, result, name}), 'connection' ({state: 'connecting' | 'open' |
   * 'reconnecting' | 'closed', attempt, delay, reconnected}). The first
   * device handler opens the event stream; it reconnects by itself.
   * Returns a function that removes the handler.
   */
  on(event, handler) {
    if (![...DEVICE_EVENTS, 'connection'].includes(event))
      throw new RangeError(`on: one of ${[...DEVICE_EVENTS, 'connection'].join(', ')}, not ${event}`);
    if (!this._handlers.has(event)) this._handlers.set(event, new Set());
    this._handlers.get(event).add(handler);
    if (DEVICE_EVENTS.includes(event)) this._openStream();
    return () => this.off(event, handler);
  }

  off(event, handler) {
    const set = this._handlers.get(event);
    if (set) set.delete(handler);
  }

  /** The state the event stream last told of a device (null before its snapshot). */
  state(ldn) {
    return this._states.get(ldn) || null;
  }

  /** Closes the event stream for good. */
  close() {
    this._closed = true;
    clearTimeout(this._timer);
    this._timer = null;
    const ws = this._ws;
    this._ws = null;
    if (ws) {
      ws.onopen = ws.onmessage = ws.onclose = null;
      ws.close();
      this._emit('connection', { state: 'closed' });
    }
  }

  _emit(event, data) {
    for (const h of this._handlers.get(event) || []) {
      try { h(data); } catch (e) { setTimeout(() => { throw e; }); }  // a handler's fault is reported, not swallowed
    }
  }

  _openStream() {
    if (this._ws || this._closed || this._timer) return;
    if (!this._WebSocket)
      throw new Error('No WebSocket in this JavaScript environment: on Node 20 run node --experimental-websocket, ' +
                      'or pass one in: connect({url, WebSocket})');
    const wsUrl = new URL(this.url + API + '/events');
    wsUrl.protocol = wsUrl.protocol === 'https:' ? 'wss:' : 'ws:';
    if (this._eventDevices) wsUrl.searchParams.set('devices', this._eventDevices.join(','));
    this._emit('connection', { state: 'connecting', attempt: this._attempt });
    // A browser's WebSocket takes no Authorization header: the token goes as a subprotocol.
    const ws = this.token ? new this._WebSocket(wsUrl.href, ['vornik-posd', `bearer.${this.token}`])
                          : new this._WebSocket(wsUrl.href);
    this._ws = ws;
    let opened = false;
    // A handshake that hangs (a service shutting down took the connection
    // but will never answer) counts as a lost connection.
    const handshake = setTimeout(() => lost(1006), this._reconnect.handshake);
    const lost = (code) => {
      clearTimeout(handshake);
      if (this._ws !== ws) return;
      this._ws = null;
      ws.onopen = ws.onmessage = ws.onclose = null;
      try { ws.close(); } catch { /* already closing */ }
      if (this._closed) {
        this._emit('connection', { state: 'closed' });
        return;
      }
      const delay = Math.min(this._reconnect.max, this._reconnect.initial * 2 ** this._attempt) *
                    (0.8 + 0.4 * Math.random());
      this._attempt++;
      this._emit('connection', { state: 'reconnecting', attempt: this._attempt, delay: Math.round(delay), code,
                                 wasOpen: opened });
      this._timer = setTimeout(() => {
        this._timer = null;
        this._openStream();
      }, delay);
    };
    ws.onopen = () => {
      clearTimeout(handshake);
      opened = true;
      const reconnected = this._attempt > 0;
      this._attempt = 0;
      this._emit('connection', { state: 'open', reconnected });
    };
    ws.onmessage = (m) => {
      let e;
      try { e = JSON.parse(typeof m.data === 'string' ? m.data : String(m.data)); } catch { return; }
      this._dispatch(e);
    };
    ws.onerror = () => {};  // onclose follows and says what happens next
    ws.onclose = (c) => lost(c && c.code);
  }

  _dispatch(e) {
    const device = e.device;
    if (e.event === 'Snapshot') {
      this._states.set(device, { ...e.state });
      this._emit('status', { device, event: 'Snapshot', state: { ...e.state } });
      return;
    }
    if (e.event === 'StatusUpdate') {
      // A device that reports status is held and enabled for this stream.
      const state = { ...(this._states.get(device) || {}), held: true, enabled: true, ...(STATUS_EFFECTS[e.name] || {}) };
      this._states.set(device, state);
      this._emit('status', { device, event: 'StatusUpdate', value: e.value, name: e.name, state: { ...state } });
      if (e.name === 'CASH_SUE_DRAWEROPEN' || e.name === 'CASH_SUE_DRAWERCLOSED')
        this._emit('drawer', { device, opened: e.name === 'CASH_SUE_DRAWEROPEN' });
    } else if (e.event === 'OutputComplete') {
      this._emit('outputComplete', { device, outputId: e.value });
    } else if (e.event === 'Error') {
      this._emit('error', { device, result: e.value, name: e.name });
    }
  }
}

/** A client of the print service at url (http://127.0.0.1:7410 by default). */
export function connect(options = {}) {
  return new Client(options);
}
