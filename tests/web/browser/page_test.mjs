// The web page in a real browser (headless Chromium through Playwright)
// against the headless instrument with its simulated module:
//   - level flight, then a 45 degree bank: the page's canvas, scaled to
//     240 x 300, has sky and ground where the instrument's own picture of the
//     same frame (/frame.png) has them, the horizon within two pixels, and
//     its texts as much ink in the same places;
//   - the cable pulled: the COMM ERROR report, then the calibrating notice;
//   - the instrument gone: "no data";
//   - the instrument back while its one place is taken: the page refused,
//     then flying again by itself once the place is free.
// Usage: node page_test.mjs TALVORN OUT_DIR [--screenshot FILE]
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';


// Under ThreadSanitizer: two threads draw with cairo on surfaces of their own.
function sanitizerEnv(env) {
  if (!env.TSAN_OPTIONS) return env;
  const here = path.dirname(fileURLToPath(import.meta.url));
  return { ...env, TSAN_OPTIONS: `${env.TSAN_OPTIONS}:suppressions=${path.join(here, '..', '..', '..', 'scripts', 'tsan.supp')}` };
}

const [talvorn, outDir, screenshotFlag, screenshotFile] = process.argv.slice(2);
if (!talvorn || !outDir) {
  console.error('usage: node page_test.mjs TALVORN OUT_DIR [--screenshot FILE]');
  process.exit(2);
}
mkdirSync(outDir, { recursive: true });
const deadlineMs = 90000;
const failures = [];
function check(ok, what) {
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
  if (!ok) failures.push(what);
}

function findChromium() {
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch {
      // try the next name
    }
  }
  throw new Error('no chromium on PATH (Debian: apt-get install chromium)');
}

// The instrument: turns scenario (30 s level, then 45 degrees left), cable
// pulled at 48 s, run ends at 56 s.
// Its own home and runtime folder: another instrument running on this
// machine holds the single-instance lock of the usual one.
const home = mkdtempSync(path.join(tmpdir(), 'talvorn-web-'));
mkdirSync(path.join(home, 'run'), { mode: 0o700 });
const instrumentEnv = { ...process.env, HOME: home, XDG_RUNTIME_DIR: path.join(home, 'run') };

function startInstrument(args) {
  const child = spawn(talvorn, ['--headless', '--simulate', '--scenario', 'turns', '--seed', '7', ...args],
    { stdio: ['ignore', 'pipe', 'pipe'], env: sanitizerEnv(instrumentEnv) });
  return new Promise((resolve, reject) => {
    let err = '';
    const timer = setTimeout(() => reject(new Error(`no web view line from talvorn: ${err}`)), 20000);
    child.stderr.on('data', (chunk) => {
      err += chunk;
      const match = /web view at (http:\/\/127\.0\.0\.1:\d+\/)/.exec(err);
      if (match) {
        clearTimeout(timer);
        resolve({ child, url: match[1] });
      }
    });
    child.stdout.on('data', (chunk) => process.stdout.write(`talvorn: ${chunk}`));
    child.stderr.on('data', (chunk) => {
      if (err.length > 4000) process.stderr.write(chunk);
    });
    child.on('exit', (code) => reject(new Error(`talvorn ended early (${code}): ${err}`)));
  });
}

// A client of our own that takes one of the server's places with an event
// stream it keeps open; resolves with the socket once the stream has begun.
function holdStream(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    let got = '';
    const timer = setTimeout(() => { socket.destroy(); reject(new Error('no stream for our own client')); }, 20000);
    socket.on('error', (error) => { clearTimeout(timer); reject(error); });
    socket.on('connect', () => socket.write('GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n'));
    socket.on('data', (chunk) => {
      if (got.length < 4096) got += chunk;
      if (got.includes('\r\n\r\n')) {
        clearTimeout(timer);
        if (got.startsWith('HTTP/1.1 200')) resolve(socket);
        else { socket.destroy(); reject(new Error(`our own client refused: ${got.split('\r\n')[0]}`)); }
      }
    });
  });
}

async function waitUntil(test, timeoutMs) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (test()) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return test();
}

// In the page: the canvas of frame N and /frame.png of the same frame, both
// 240 x 300, classified pixel by pixel as sky, ground or other.
async function compareWithPicture(page) {
  return page.evaluate(async () => {
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const canvas = document.getElementById('instrument');
    const view = window.talvornView;
    const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
    const sky = hex(view.objects.skyBrush.colour);
    const ground = hex(view.objects.groundBrush.colour);
    const near = (d, c) => Math.abs(d[0] - c[0]) + Math.abs(d[1] - c[1]) + Math.abs(d[2] - c[2]) < 60;
    const classify = (data, i) => {
      const p = [data[i], data[i + 1], data[i + 2]];
      return near(p, sky) ? 1 : near(p, ground) ? 2 : 0;
    };
    await document.fonts.ready;
    for (let attempt = 0; attempt < 100; attempt++) {
      const response = await fetch('/frame.png', { cache: 'no-store' });
      const frame = Number(response.headers.get('X-Talvorn-Frame'));
      if (view.frame !== frame) {
        await response.blob();
        await sleep(20);
        continue;
      }
      // The same frame on the page, taken now before the next one arrives.
      const scaled = document.createElement('canvas');
      scaled.width = 240;
      scaled.height = 300;
      const sctx = scaled.getContext('2d');
      sctx.imageSmoothingEnabled = true;
      sctx.imageSmoothingQuality = 'high';
      sctx.drawImage(canvas, 0, 0, 240, 300);
      const pageData = sctx.getImageData(0, 0, 240, 300).data;
      const bitmap = await createImageBitmap(await response.blob());
      const picture = document.createElement('canvas');
      picture.width = 240;
      picture.height = 300;
      const pctx = picture.getContext('2d');
      pctx.drawImage(bitmap, 0, 0);
      const pngData = pctx.getImageData(0, 0, 240, 300).data;

      // Where the ground starts in each column (two ground pixels in a row),
      // above the readouts.
      const horizon = (data, x) => {
        for (let y = 0; y < 205; y++) {
          if (classify(data, (y * 240 + x) * 4) === 2 && classify(data, ((y + 1) * 240 + x) * 4) === 2) return y;
        }
        return -1;
      };
      let worst = 0;
      let columns = 0;
      const off = [];
      for (let x = 0; x < 240; x++) {
        // The aircraft symbol's ring sits on the horizon at the centre.
        if (x >= 104 && x <= 136) continue;
        const a = horizon(pageData, x);
        const b = horizon(pngData, x);
        if (a >= 0 && b >= 0) {
          columns++;
          worst = Math.max(worst, Math.abs(a - b));
          if (Math.abs(a - b) > 2) off.push([x, a, b]);
        }
      }
      let agree = 0;
      let classified = 0;
      for (let i = 0; i < 240 * 205 * 4; i += 4) {
        const want = classify(pngData, i);
        if (want !== 0) {
          classified++;
          if (classify(pageData, i) === want) agree++;
        }
      }
      // The texts: in each text's box, the picture's ink (its pixels in the
      // text colour: the picture draws text without smoothing) against the
      // page's, each page pixel counted by how far it is from the box's
      // background toward the text colour.
      const distance = (d, i, c) => Math.abs(d[i] - c[0]) + Math.abs(d[i + 1] - c[1]) + Math.abs(d[i + 2] - c[2]);
      let colour = [0, 0, 0];
      const texts = [];
      for (const line of view.ops.split('\n')) {
        if (line.startsWith('textcolour ')) colour = line.slice(11).split(',').map(Number);
        const match = /^text (-?\d+),(-?\d+),(-?\d+),(-?\d+) /.exec(line);
        if (!match) continue;
        const [l, t, r, b] = match.slice(1, 5).map(Number);
        const x0 = Math.max(0, l), x1 = Math.min(240, r), y0 = Math.max(0, t), y1 = Math.min(300, b);
        // The box's background: its commonest colour that is not the text's.
        const counts = new Map();
        for (let y = y0; y < y1; y++) {
          for (let x = x0; x < x1; x++) {
            const i = (y * 240 + x) * 4;
            if (distance(pngData, i, colour) < 30) continue;
            const key = `${pngData[i]},${pngData[i + 1]},${pngData[i + 2]}`;
            counts.set(key, (counts.get(key) || 0) + 1);
          }
        }
        if (counts.size === 0) continue;
        const background = [...counts.entries()].sort((a, b2) => b2[1] - a[1])[0][0].split(',').map(Number);
        const span = Math.max(1, distance(background, 0, colour));
        const w = x1 - x0;
        const want = new Float32Array(w * (y1 - y0));
        const got = new Float32Array(w * (y1 - y0));
        for (let y = y0; y < y1; y++) {
          for (let x = x0; x < x1; x++) {
            const i = (y * 240 + x) * 4;
            want[(y - y0) * w + x - x0] = distance(pngData, i, colour) < 30 ? 1 : 0;
            got[(y - y0) * w + x - x0] = Math.min(1, Math.max(0, 1 - distance(pageData, i, colour) / span));
          }
        }
        // Ink of one image within a pixel of the other's: smoothing and the
        // picture's hinting may move a stem by one pixel, no more.
        const near = (image, x, y) => {
          let most = 0;
          for (let dy = -1; dy <= 1; dy++) {
            for (let dx = -1; dx <= 1; dx++) {
              const u = x + dx;
              const v = y + dy;
              if (u >= 0 && u < w && v >= 0 && v < y1 - y0) most = Math.max(most, image[v * w + u]);
            }
          }
          return most;
        };
        let boxPicture = 0;
        let boxPage = 0;
        let boxPictureMet = 0;
        let boxPageMet = 0;
        for (let y = 0; y < y1 - y0; y++) {
          for (let x = 0; x < w; x++) {
            const a = want[y * w + x];
            const b2 = got[y * w + x];
            boxPicture += a;
            boxPage += b2;
            boxPictureMet += a * near(got, x, y);
            boxPageMet += b2 * near(want, x, y);
          }
        }
        texts.push([l, t, r, b, boxPicture, boxPage, boxPictureMet, boxPageMet]);
      }
      const text = { boxes: texts.length, texts };
      return { frame, roll: view.state.attitude.rollRad, worst, columns, off: off.slice(0, 20), agreement: agree / classified, canvasWidth: canvas.width, text };
    }
    return null;
  });
}

// The page's texts against the picture's, box by box: as much ink (the
// lighter and bolder faces miss or overshoot by a third and more), and of
// each one's ink at least 60 % within a pixel of the other's (the same face,
// smoothed against not smoothed, meets at 70 % on the smallest readout).
function checkText(text, when) {
  check(text.boxes > 0, `${when}: texts to compare (${text.boxes})`);
  for (const [l, t, r, b, picture, page, pictureMet, pageMet] of text.texts) {
    const box = `${l},${t},${r},${b}`;
    if (picture === 0 && page < 1) continue;  // an empty readout, on both
    const weight = picture > 0 ? page / picture : 0;
    check(weight >= 0.8 && weight <= 1.25, `${when}: text weight agrees in ${box} (page ink ${(weight * 100).toFixed(1)} % of the picture's)`);
    const overlap = Math.min(picture > 0 ? pictureMet / picture : 0, page > 0 ? pageMet / page : 0);
    check(overlap >= 0.6, `${when}: text ink in the same places in ${box} (${(overlap * 100).toFixed(1)} %)`);
  }
}

async function waitForState(page, state, timeoutMs) {
  try {
    await page.waitForFunction((s) => document.body.dataset.state === s, state, { timeout: timeoutMs, polling: 50 });
    return true;
  } catch (error) {
    console.log(`waiting for ${state}: ${error.message.split('\n')[0]}`);
    return false;
  }
}

async function waitForRoll(page, test, timeoutMs) {
  try {
    await page.waitForFunction(
      (source) => {
        const v = window.talvornView;
        return v.state && v.status === 'flying' && new Function('roll', `return ${source}`)(v.state.attitude.rollRad);
      },
      test, { timeout: timeoutMs, polling: 100 });
    return true;
  } catch {
    return false;
  }
}

const browser = await chromium.launch({
  executablePath: findChromium(),
  headless: true,
  // The sandbox cannot start as root; anyone else keeps it.
  chromiumSandbox: process.getuid() !== 0,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
  // Playwright gives each launch a fresh, temporary profile of its own.
});
let exitCode = 1;
let child = null;
let restarted = null;
try {
  const started = await startInstrument(['--fault', 'cable@48', '--seconds', '56', '--serve', '127.0.0.1:0']);
  child = started.child;
  const url = started.url;
  // A tablet-sized window: the canvas must be drawn at its full resolution.
  // bypassCSP: Playwright's waiting helpers evaluate strings, which the page's policy forbids.
  const context = await browser.newContext({ viewport: { width: 800, height: 1000 }, deviceScaleFactor: 2, bypassCSP: true });
  const page = await context.newPage();
  page.on('pageerror', (error) => check(false, `no script error (${error.message})`));
  page.on('console', (message) => console.log(`page: ${message.text()}`));
  // Loopback only: anything else the page asks for fails the test.
  await page.route('**/*', (route) => {
    const target = new URL(route.request().url());
    if (target.hostname !== '127.0.0.1') {
      check(false, `page fetches only from the instrument (${target.href})`);
      return route.abort();
    }
    return route.continue();
  });
  // What the server answered each time the page asked for the stream.
  const streamAnswers = [];
  page.on('response', (response) => {
    if (new URL(response.url()).pathname === '/events') streamAnswers.push(response.status());
  });
  await page.goto(url);

  check(await waitForState(page, 'calibrating', 20000), 'the calibrating notice shows while the module calibrates');
  check(await page.isVisible('#notice'), 'notice box visible');

  check(await waitForRoll(page, 'Math.abs(roll) < 0.02', deadlineMs), 'level flight reached');
  const level = await compareWithPicture(page);
  check(level !== null, 'a frame seen by the page and by /frame.png alike (level)');
  if (level) {
    console.log(`level: ${JSON.stringify(level)}`);
    check(level.canvasWidth >= 1000, `canvas drawn at the screen's resolution (${level.canvasWidth} px wide)`);
    check(level.columns >= 200 && level.worst <= 2, `level horizon within 2 px in ${level.columns} columns (worst ${level.worst})`);
    check(level.agreement >= 0.97, `level sky and ground agree (${(level.agreement * 100).toFixed(2)} %)`);
    checkText(level.text, 'level');
  }
  await page.screenshot({ path: path.join(outDir, 'level.png') });

  check(await waitForRoll(page, 'roll < -0.6', deadlineMs), 'left bank beyond 0.6 rad reached');
  const bank = await compareWithPicture(page);
  check(bank !== null, 'a frame seen by the page and by /frame.png alike (bank)');
  if (bank) {
    console.log(`bank: ${JSON.stringify(bank)}`);
    check(bank.columns >= 100 && bank.worst <= 2, `banked horizon within 2 px in ${bank.columns} columns (worst ${bank.worst})`);
    check(bank.agreement >= 0.97, `banked sky and ground agree (${(bank.agreement * 100).toFixed(2)} %)`);
    checkText(bank.text, 'bank');
  }
  await page.screenshot({ path: path.join(outDir, 'bank.png') });
  if (screenshotFlag === '--screenshot' && screenshotFile) {
    // A landscape tablet: the picture keeps its aspect, centred.
    await page.setViewportSize({ width: 720, height: 480 });
    await page.waitForTimeout(300);
    await page.screenshot({ path: screenshotFile });
    await page.setViewportSize({ width: 800, height: 1000 });
  }

  check(await waitForState(page, 'commError', deadlineMs), 'COMM ERROR report after the cable is pulled');
  check((await page.textContent('#report')).includes('COMM ERROR'), 'report box says COMM ERROR');
  await page.screenshot({ path: path.join(outDir, 'comm-error.png') });
  check(await waitForState(page, 'calibrating', 20000), 'calibrating notice after the report');
  await page.screenshot({ path: path.join(outDir, 'notice.png') });

  check(await waitForState(page, 'noData', 30000), '"no data" once the instrument is gone');
  check(await page.isVisible('#nodata'), 'no-data banner visible');
  await page.screenshot({ path: path.join(outDir, 'no-data.png') });

  // The instrument back on the same port with its one place taken: the page
  // is refused, and flies again by itself once the place is free.
  const port = new URL(url).port;
  check(await waitUntil(() => child.exitCode !== null, 20000), 'the first instrument has ended');
  const gate = (route) => route.abort();
  await page.route('**/events', gate);  // our own client takes the place first
  restarted = (await startInstrument(['--seconds', '90', '--serve', `127.0.0.1:${port}`, '--serve-clients', '1'])).child;
  const holder = await holdStream(port);
  const refusedBefore = streamAnswers.filter((s) => s === 503).length;
  await page.unroute('**/events', gate);
  check(await waitUntil(() => streamAnswers.filter((s) => s === 503).length > refusedBefore, 30000),
    `the page is refused while the place is taken (answers ${streamAnswers.slice(-5).join(' ')})`);
  check(await waitForState(page, 'noData', 1000), '"no data" while refused');
  holder.destroy();
  const freed = Date.now();
  check(await waitForRoll(page, 'true', deadlineMs), 'flying again without a reload once the place is free');
  console.log(`flying ${((Date.now() - freed) / 1000).toFixed(1)} s after the place was freed`);
  exitCode = failures.length === 0 ? 0 : 1;
} catch (error) {
  console.error(error);
} finally {
  await browser.close();
  if (child) child.kill('SIGTERM');
  if (restarted) restarted.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true });
}
if (failures.length) console.error(`${failures.length} check(s) failed`);
process.exit(exitCode);
