// A private registry with the service library registered, virtual printers
// (build/bin/vprinter on pseudo-terminals) with LDNs written by vornik-pos,
// and vornik-posd on a free loopback port. The build tree comes from
// VORNIK_BUILD_DIR (CTest sets it), else <repository>/build.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const BUILD = resolve(process.env.VORNIK_BUILD_DIR || join(here, '../../../build'));
const BIN = join(BUILD, 'bin');

export const scratch = mkdtempSync(join(tmpdir(), 'vornik-node-'));
const env = {
  ...process.env,
  VORNIK_REGISTRY: join(scratch, 'registry.db'),
  VORNIK_LOCK_DIR: join(scratch, 'locks'),
  VORNIK_LOG_ROOT: join(scratch, 'log'),
  VORNIK_ACP: '1252',
};
const children = new Set();

export const bin = (name) => join(BIN, name);

export function vornikPos(...args) {
  return execFileSync(join(BIN, 'vornik-pos'), args, { env, encoding: 'utf8', timeout: 30000 });
}
vornikPos('register', join(BUILD, 'lib', 'libVornikSO.so'));
vornikPos('log', '--level', '0');

// The first line a process writes on standard output.
function firstLine(child, what) {
  return new Promise((resolveLine, reject) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`${what} said nothing in 10 s`)), 10000);
    lines.once('line', (line) => { clearTimeout(timer); resolveLine(line); });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`${what} ended (${code})`)); });
  });
}

function started(child) {
  children.add(child);
  child.once('exit', () => children.delete(child));
  return child;
}

function stopped(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => { child.once('exit', done); child.kill('SIGTERM'); });
}

let printers = 0;
// A virtual printer on a pseudo-terminal and a printer LDN for it.
export async function startPrinter({ drawerMs = 1000 } = {}) {
  const n = ++printers;
  const record = join(scratch, `vprinter-${n}.bin`);
  const child = started(spawn(join(BIN, 'vprinter'), ['--pty', '--record', record, '--drawer-ms', String(drawerMs)],
                              { env, stdio: ['pipe', 'pipe', 'inherit'] }));
  const line = await firstLine(child, 'vprinter');
  const pty = /^pty: (\S+)/.exec(line);
  if (!pty) throw new Error(`vprinter gave no pseudo-terminal: ${line}`);
  const ldn = `Node${n}`;
  vornikPos('add-printer', ldn, '--serial', pty[1], '--baud', '9600');
  return {
    ldn,
    record,
    command: (text) => child.stdin.write(text + '\n'),
    received: () => (existsSync(record) ? readFileSync(record) : Buffer.alloc(0)),
    stop: () => stopped(child),
  };
}

export function addDrawer(ldn, printerLdn) {
  vornikPos('add-drawer', ldn, '--printer', printerLdn);
  return ldn;
}

// vornik-posd on 127.0.0.1 (a free port unless given), on the private registry.
export async function startService({ port = 0, args = [] } = {}) {
  const child = started(spawn(join(BIN, 'vornik-posd'),
    ['--listen', `127.0.0.1:${port}`, '--idle-release', '2', ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] }));
  let log = '';
  child.stderr.on('data', (d) => { log += d; });
  const line = await firstLine(child, 'vornik-posd');
  const bound = /^listening on 127\.0\.0\.1:(\d+)/.exec(line);
  if (!bound) throw new Error(`vornik-posd: ${line}\n${log}`);
  return { port: Number(bound[1]), url: `http://127.0.0.1:${bound[1]}`, stop: () => stopped(child), log: () => log };
}

// Resolves once check() is true, polling; rejects after ms.
export async function until(check, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error(`not within ${ms} ms: ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// The next event of a client that satisfies match, within ms.
export function nextEvent(client, name, match = () => true, ms = 3000) {
  return new Promise((resolveEvent, reject) => {
    const timer = setTimeout(() => { off(); reject(new Error(`no ${name} event within ${ms} ms`)); }, ms);
    const off = client.on(name, (e) => {
      if (!match(e)) return;
      clearTimeout(timer);
      off();
      resolveEvent(e);
    });
  });
}

export async function cleanup() {
  await Promise.all([...children].map(stopped));
  rmSync(scratch, { recursive: true, force: true });
}
process.once('exit', () => { for (const c of children) c.kill('SIGKILL'); });
