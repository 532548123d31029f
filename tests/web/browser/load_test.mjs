// The headless instrument serving while its server is hammered on loopback:
// wrk over 200 connections, clients that never read the stream, clients that
// never speak, oversized headers, garbage, unknown paths and traversal
// attempts. The instrument must tick and draw every 100 ms throughout
// (measured from its own tick times), memory must stay flat from one round of
// load to the next, and the page must still be served afterwards.
// Usage: node load_test.mjs TALVORN
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';


// Under ThreadSanitizer: two threads draw with cairo on surfaces of their own.
function sanitizerEnv(env) {
  if (env.ASAN_OPTIONS) {
    // AddressSanitizer holds freed memory back for a while: resident memory
    // would grow with every connection; without the hold it stays flat.
    return { ...env, ASAN_OPTIONS: `${env.ASAN_OPTIONS}:quarantine_size_mb=0:thread_local_quarantine_size_kb=0` };
  }
  if (!env.TSAN_OPTIONS) return env;
  const here = path.dirname(fileURLToPath(import.meta.url));
  return { ...env, TSAN_OPTIONS: `${env.TSAN_OPTIONS}:suppressions=${path.join(here, '..', '..', '..', 'scripts', 'tsan.supp')}` };
}

const talvorn = process.argv[2];
if (!talvorn) {
  console.error('usage: node load_test.mjs TALVORN');
  process.exit(2);
}
const failures = [];
function check(ok, what) {
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
  if (!ok) failures.push(what);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const home = mkdtempSync(path.join(tmpdir(), 'talvorn-load-'));
mkdirSync(path.join(home, 'run'), { mode: 0o700 });
const child = spawn(talvorn, ['--headless', '--simulate', '--scenario', 'level', '--seconds', '250',
  '--serve', '127.0.0.1:0'], { stdio: ['ignore', 'ignore', 'pipe'], env: sanitizerEnv({ ...process.env, HOME: home, XDG_RUNTIME_DIR: path.join(home, 'run') }) });
// The instrument's last words, shown when the test fails.
let childErr = '';
let childExit = null;
child.on('exit', (code, signal) => (childExit = signal ?? code));
const port = await new Promise((resolve, reject) => {
  let err = '';
  const timer = setTimeout(() => reject(new Error(`no web view line: ${err}`)), 20000);
  child.stderr.on('data', (chunk) => {
    err += chunk;
    childErr = (childErr + chunk).slice(-4000);
    const match = /web view at http:\/\/127\.0\.0\.1:(\d+)\//.exec(err);
    if (match) {
      clearTimeout(timer);
      resolve(Number(match[1]));
    }
  });
  child.on('exit', (code) => reject(new Error(`talvorn ended (${code}): ${err}`)));
});

function get(pathname) {
  return new Promise((resolve) => {
    const request = http.get({ host: '127.0.0.1', port, path: pathname, agent: false, timeout: 5000 }, (response) => {
      let body = '';
      response.on('data', (chunk) => (body += chunk));
      response.on('end', () => resolve({ status: response.statusCode, body }));
    });
    request.on('error', () => resolve({ status: 0, body: '' }));
    request.on('timeout', () => request.destroy());
  });
}

function rssKib() {
  const status = readFileSync(`/proc/${child.pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

// The measuring client: every tick event's tick, frame and tick time.
const ticks = [];
function measure() {
  const request = http.get({ host: '127.0.0.1', port, path: '/events', agent: false }, (response) => {
    let text = '';
    response.on('data', (chunk) => {
      text += chunk;
      let end;
      while ((end = text.indexOf('\n\n')) >= 0) {
        const event = text.slice(0, end);
        text = text.slice(end + 2);
        const match = /^event: tick\ndata: (.*)$/m.exec(event);
        if (match) {
          const state = JSON.parse(match[1]);
          ticks.push({ tick: state.tick, frame: state.frame, timeMs: state.tickTimeMs, status: state.status });
        }
      }
    });
  });
  request.on('error', (error) => check(false, `measuring stream stays up (${error.message})`));
  return request;
}

// One round of hostile clients and wrk, for `seconds`, all bounded.
async function hammer(seconds) {
  const sockets = [];
  const open = (bytes, reads) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.on('error', () => {});
    socket.on('connect', () => {
      if (bytes) socket.write(bytes);
      if (!reads) socket.pause();  // never reads: the server must drop it
    });
    if (reads) socket.on('data', () => {});
    sockets.push(socket);
  };
  for (let i = 0; i < 30; i++) open('GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n', false);
  for (let i = 0; i < 30; i++) open('', true);  // never speaks
  stage = `hammering for ${seconds} s`;
  const wrk = spawn('wrk', ['-t2', '-c200', `-d${seconds}s`, `http://127.0.0.1:${port}/state.json`], { stdio: ['ignore', 'pipe', 'inherit'] });
  // Listened for at once: under load wrk may end before the hostile clients do.
  const wrkEnded = new Promise((resolve) => wrk.on('exit', resolve));
  let wrkOut = '';
  wrk.stdout.on('data', (chunk) => (wrkOut += chunk));
  const hostile = [
    `GET / HTTP/1.1\r\nHost: t\r\nX-Big: ${'a'.repeat(20000)}\r\n\r\n`,
    'GARBAGE\r\n\r\n',
    'GET /../../etc/passwd HTTP/1.1\r\nHost: t\r\n\r\n',
    'GET /%2e%2e/%2e%2e/etc/shadow HTTP/1.1\r\nHost: t\r\n\r\n',
    'GET /no/such/file HTTP/1.1\r\nHost: t\r\n\r\n',
    'POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 4\r\n\r\nexit',
    '\x00\x01\x02\x03\xff\xfe\r\n\r\n',
    `GET /${'x'.repeat(10000)} HTTP/1.1\r\n\r\n`,
  ];
  const end = Date.now() + seconds * 1000;
  for (let n = 0; Date.now() < end && n < 400; n++) {
    open(hostile[n % hostile.length], true);
    await sleep(20);
  }
  // wrk ends on its own after its duration; a wrk starved on a loaded machine is ended.
  const wrkBound = setTimeout(() => wrk.kill('SIGKILL'), (seconds + 30) * 1000);
  await wrkEnded;
  clearTimeout(wrkBound);
  for (const socket of sockets) socket.destroy();
  return wrkOut;
}

// Where the test is, for the report if it ever hangs; the watchdog ends it
// well inside the instrument's own run and ctest's timeout.
let stage = 'waiting for the instrument to fly';
const watchdog = setTimeout(() => {
  console.error(`FAILED: no progress while ${stage}; the instrument ${childExit === null ? 'still runs' : `ended (${childExit})`}; it said:\n${childErr}`);
  child.kill('SIGKILL');
  process.exit(1);
}, 200000);
watchdog.unref();

let exitCode = 1;
try {
  const flyingBy = Date.now() + 40000;
  while (Date.now() < flyingBy && !(await get('/state.json')).body.includes('"status":"flying"')) await sleep(200);
  check((await get('/state.json')).body.includes('"status":"flying"'), 'instrument flying before the load');
  stage = 'opening the measuring stream';
  const stream = measure();
  await sleep(1000);

  await hammer(3);  // first round: the allocator reaches its working size
  await sleep(1500);
  const rssBefore = rssKib();
  const loadStart = ticks.length;
  const wrkOut = await hammer(10);
  const loadEnd = ticks.length;
  await sleep(1500);
  await hammer(3);
  await sleep(1500);
  stage = 'checking the figures';
  const rssAfter = rssKib();
  console.log(wrkOut.trim().split('\n').filter((l) => /Requests\/sec|requests in|Non-2xx|Socket errors/.test(l)).join('\n'));

  const during = ticks.slice(loadStart, loadEnd);
  check(during.length > 50, `ticks seen during the load (${during.length})`);
  if (during.length > 1) {
    const first = during[0];
    const last = during[during.length - 1];
    const period = (last.timeMs - first.timeMs) / (last.tick - first.tick);
    let longest = 0;
    for (let i = 1; i < during.length; i++) {
      const a = during[i - 1];
      const b = during[i];
      if (b.tick > a.tick) longest = Math.max(longest, (b.timeMs - a.timeMs) / (b.tick - a.tick));
    }
    console.log(`tick period under load: mean ${period.toFixed(2)} ms, longest ${longest.toFixed(2)} ms over ${last.tick - first.tick} ticks`);
    check(period > 90 && period < 130, `mean tick period stays near 100 ms (${period.toFixed(2)} ms)`);
    check(longest < 1000, `no tick held up (longest ${longest.toFixed(2)} ms)`);
    check(last.frame - first.frame === last.tick - first.tick, `every tick drew a frame (${last.frame - first.frame} frames in ${last.tick - first.tick} ticks)`);
    check(during.every((t) => t.status === 'flying'), 'status flying throughout');
  }
  console.log(`resident memory: ${rssBefore} KiB before, ${rssAfter} KiB after two more rounds`);
  check(rssAfter - rssBefore < 4096, `memory flat (${rssAfter - rssBefore} KiB growth)`);
  const page = await get('/');
  check(page.status === 200 && page.body.includes('<canvas'), 'the page is still served');
  stream.destroy();
  exitCode = failures.length === 0 ? 0 : 1;
} catch (error) {
  console.error(error);
  console.error(`while ${stage}; the instrument ${childExit === null ? 'still runs' : `ended (${childExit})`}; it said:\n${childErr}`);
} finally {
  child.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true });
}
process.exit(exitCode);
