// The web page in a real browser (headless Chromium through Playwright)
// against the headless instrument with its simulated module:
//   - level flight, then a 45 degree bank: the page's canvas, scaled to
//     240 x 300, has sky and ground where the instrument's own picture of the
//     same frame (/frame.png) has them, the horizon within two pixels;
//   - the cable pulled: the COMM ERROR report, then the calibrating notice;
//   - the instrument gone: "no data".
// Usage: node page_test.mjs TALVORN OUT_DIR [--screenshot FILE]
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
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

function startInstrument() {
  const child = spawn(talvorn, ['--headless', '--simulate', '--scenario', 'turns', '--seed', '7',
    '--fault', 'cable@48', '--seconds', '56', '--serve', '127.0.0.1:0'], { stdio: ['ignore', 'pipe', 'pipe'], env: sanitizerEnv(instrumentEnv) });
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
      return { frame, roll: view.state.attitude.rollRad, worst, columns, off: off.slice(0, 20), agreement: agree / classified, canvasWidth: canvas.width };
    }
    return null;
  });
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
try {
  const started = await startInstrument();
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
  }
  await page.screenshot({ path: path.join(outDir, 'level.png') });

  check(await waitForRoll(page, 'roll < -0.6', deadlineMs), 'left bank beyond 0.6 rad reached');
  const bank = await compareWithPicture(page);
  check(bank !== null, 'a frame seen by the page and by /frame.png alike (bank)');
  if (bank) {
    console.log(`bank: ${JSON.stringify(bank)}`);
    check(bank.columns >= 100 && bank.worst <= 2, `banked horizon within 2 px in ${bank.columns} columns (worst ${bank.worst})`);
    check(bank.agreement >= 0.97, `banked sky and ground agree (${(bank.agreement * 100).toFixed(2)} %)`);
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
  exitCode = failures.length === 0 ? 0 : 1;
} catch (error) {
  console.error(error);
} finally {
  await browser.close();
  if (child) child.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true });
}
if (failures.length) console.error(`${failures.length} check(s) failed`);
process.exit(exitCode);
