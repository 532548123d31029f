// Draws the instrument from the operations it draws on its own screen, sent
// by the server once per tick over an event stream.
'use strict';

(function () {
  const WIDTH = 240;
  const HEIGHT = 300;
  // No tick or beat for this long: the stream is gone.
  const SILENCE_MS = 1500;
  // After a lost or refused stream the page asks again by itself, waiting
  // RETRY_FIRST_MS, then twice as long each time up to RETRY_MOST_MS, each
  // wait spread by a fifth either way so that many pages do not come back at
  // once. A stream silent for STALE_MS is given up and asked for again.
  const RETRY_FIRST_MS = 1000;
  const RETRY_MOST_MS = 10000;
  const STALE_MS = 5000;
  // A report stays up at least this long, even when the instrument closed it at once.
  const REPORT_HOLD_MS = 4000;
  // Tahoma's character cell against its em, and its ascent within the cell.
  const CELL_PER_EM = 1.207;
  const ASCENT_PER_CELL = 0.829;
  const REPORTS = {
    commError: ['COMM ERROR', 'CHECK MODULE & COMM CABLE'],
    lowBattery: ['LOW BATTERY ERROR', 'REPLACE BATTERY'],
  };

  const canvas = document.getElementById('instrument');
  const screen = canvas.getContext('2d');
  const back = document.createElement('canvas');
  const ctx = back.getContext('2d');

  // What tests and curious users can read back.
  const view = {
    objects: {},
    frame: 0,
    status: 'noData',
    ops: '',
    state: null,
  };
  window.talvornView = view;

  let scale = 1;
  let lastOps = null;
  let lastMessage = 0;
  let lastStatus = 'noData';
  let reportShownAt = 0;
  let shownReport = null;
  // The instrument's own font files, by address: loaded once, then drawn with.
  const faces = new Map();
  let source = null;
  let retryMs = RETRY_FIRST_MS;
  let retryTimer = 0;

  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const box = canvas.getBoundingClientRect();
    const width = Math.max(WIDTH, Math.round(box.width * ratio));
    scale = width / WIDTH;
    const height = Math.round(HEIGHT * scale);
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = back.width = width;
      canvas.height = back.height = height;
      if (lastOps !== null) {
        draw(lastOps);
      }
    }
  }

  function colourOf(text) {
    const [r, g, b] = text.split(',').map(Number);
    return `rgb(${r},${g},${b})`;
  }

  function pointsOf(words) {
    return words.map((word) => word.split(',').map(Number));
  }

  function stroke(pen) {
    if (!pen) {
      return;
    }
    ctx.strokeStyle = pen.colour;
    ctx.lineWidth = Math.max(1, pen.width);
    ctx.lineCap = ctx.lineJoin = pen.width > 1 ? 'round' : 'butt';
    ctx.stroke();
  }

  function fill(brush) {
    if (brush && !brush.hollow) {
      ctx.fillStyle = brush.colour;
      ctx.fill('evenodd');
    }
  }

  // The face the instrument's picture draws the font with, once its file has
  // loaded; until then the nearest the browser has, in the picture's two
  // weights (its face comes in regular and bold only).
  function fontOf(font, px) {
    const face = font.file && faces.get(font.file);
    if (face && face.status === 'loaded') {
      return `${px}px "${face.family}"`;
    }
    return `${(font.weight || 400) >= 600 ? 700 : 400} ${px}px Tahoma, "DejaVu Sans", Verdana, sans-serif`;
  }

  function loadFaces(objects) {
    for (const object of Object.values(objects)) {
      if (object.kind !== 'font' || !object.file || faces.has(object.file)) continue;
      const face = new FontFace(`talvorn-face-${faces.size + 1}`, `url(${object.file})`);
      faces.set(object.file, face);
      document.fonts.add(face);
      face.load().then(() => {
        if (lastOps !== null && view.status === 'flying') draw(lastOps);
      }, () => {});
    }
  }

  // One frame: the same operations in the same order as on the screen.
  function draw(ops) {
    let pen = null;
    let brush = null;
    let font = null;
    let textColour = 'rgb(0,0,0)';
    ctx.setTransform(scale, 0, 0, scale, 0, 0);
    for (const line of ops.split('\n')) {
      const space = line.indexOf(' ');
      const word = space < 0 ? line : line.slice(0, space);
      const rest = space < 0 ? '' : line.slice(space + 1);
      switch (word) {
        case 'select': {
          const [kind, name] = rest.split(' ');
          const object = view.objects[name];
          if (kind === 'pen') pen = object || null;
          else if (kind === 'brush') brush = object || null;
          else if (kind === 'font') font = object || null;
          break;
        }
        case 'polygon': {
          const points = pointsOf(rest.split(' ').filter(Boolean));
          if (points.length === 0) break;
          ctx.beginPath();
          points.forEach(([x, y], i) => (i === 0 ? ctx.moveTo(x + 0.5, y + 0.5) : ctx.lineTo(x + 0.5, y + 0.5)));
          ctx.closePath();
          fill(brush);
          stroke(pen);
          break;
        }
        case 'line': {
          const [[x1, y1], [x2, y2]] = pointsOf(rest.split(' '));
          ctx.beginPath();
          ctx.moveTo(x1 + 0.5, y1 + 0.5);
          ctx.lineTo(x2 + 0.5, y2 + 0.5);
          stroke(pen);
          break;
        }
        case 'ellipse': {
          const [l, t, r, b] = rest.split(',').map(Number);
          ctx.beginPath();
          ctx.ellipse((l + r) / 2 + 0.5, (t + b) / 2 + 0.5, Math.abs(r - l) / 2, Math.abs(b - t) / 2, 0, 0, 2 * Math.PI);
          fill(brush);
          stroke(pen);
          break;
        }
        case 'textcolour':
          textColour = colourOf(rest);
          break;
        case 'text': {
          const match = /^(-?\d+),(-?\d+),(-?\d+),(-?\d+) (center|left) (.*)$/.exec(rest);
          if (!match || !font) break;
          const [l, t, r, b] = match.slice(1, 5).map(Number);
          const cell = Math.abs(font.height);
          ctx.save();
          ctx.beginPath();
          ctx.rect(l, t, r - l, b - t);
          ctx.clip();
          ctx.font = fontOf(font, cell / CELL_PER_EM);
          ctx.fillStyle = textColour;
          ctx.textBaseline = 'alphabetic';
          const text = match[6];
          let x = l;
          if (match[5] === 'center') {
            x = l + Math.floor((r - l - ctx.measureText(text).width) / 2);
          }
          ctx.fillText(text, x, t + Math.round(cell * ASCENT_PER_CELL));
          ctx.restore();
          break;
        }
        case 'blit':
          screen.setTransform(1, 0, 0, 1, 0, 0);
          screen.drawImage(back, 0, 0);
          break;
        default:
          break;
      }
    }
  }

  function blank() {
    screen.setTransform(1, 0, 0, 1, 0, 0);
    screen.fillStyle = '#ffffff';
    screen.fillRect(0, 0, canvas.width, canvas.height);
  }

  function show(status) {
    const now = performance.now();
    const report = REPORTS[status];
    if (report) {
      shownReport = report;
      reportShownAt = now;
    } else if (shownReport && now - reportShownAt > REPORT_HOLD_MS) {
      shownReport = null;
    }
    const state = shownReport && status !== 'noData' ? Object.keys(REPORTS).find((k) => REPORTS[k] === shownReport) : status;
    document.body.dataset.state = state;
    view.status = state;
    document.getElementById('report').hidden = !shownReport || status === 'noData';
    if (shownReport) {
      document.getElementById('report-caption').textContent = shownReport[0];
      document.getElementById('report-text').textContent = shownReport[1];
    }
    document.getElementById('notice').hidden = status !== 'calibrating' || !!shownReport;
    if (status !== 'flying') {
      if (status === 'noData') {
        lastOps = null;
      }
      blank();
    }
  }

  // Any message: the stream is up, and the next loss starts the waits anew.
  function heard() {
    lastMessage = performance.now();
    retryMs = RETRY_FIRST_MS;
  }

  function onTick(event) {
    heard();
    const newline = event.data.indexOf('\n');
    const head = newline < 0 ? event.data : event.data.slice(0, newline);
    const state = JSON.parse(head);
    view.state = state;
    lastStatus = state.status;
    if (state.drawn && state.status === 'flying') {
      const ops = newline < 0 ? '' : event.data.slice(newline + 1);
      view.frame = state.frame;
      view.ops = ops;
      lastOps = ops;
      draw(ops);
    }
    show(state.status);
  }

  function onBeat(event) {
    heard();
    const beat = JSON.parse(event.data);
    // The server is there but the instrument has stopped ticking. A report's
    // box holds the instrument until it is closed: that is not a loss.
    if (beat.silentMs < 0 || (beat.silentMs > SILENCE_MS && !REPORTS[lastStatus])) {
      show('noData');
    }
  }

  function connect() {
    retryTimer = 0;
    lastMessage = performance.now();
    source = new EventSource('/events');
    source.addEventListener('objects', (event) => {
      heard();
      view.objects = JSON.parse(event.data);
      loadFaces(view.objects);
    });
    source.addEventListener('tick', onTick);
    source.addEventListener('beat', onBeat);
    source.onerror = lost;
  }

  // The browser gives up for good on a refused stream and retries a broken
  // one at its own pace: the page takes both over.
  function lost() {
    show('noData');
    if (source) {
      source.close();
      source = null;
    }
    if (!retryTimer) {
      const wait = retryMs * (0.8 + 0.4 * Math.random());
      retryMs = Math.min(retryMs * 2, RETRY_MOST_MS);
      retryTimer = setTimeout(connect, wait);
    }
  }

  window.addEventListener('resize', fit);
  setInterval(() => {
    const silent = performance.now() - lastMessage;
    if (silent > SILENCE_MS) {
      show('noData');
    }
    if (source && silent > STALE_MS) {
      lost();
    }
  }, 250);
  fit();
  blank();
  connect();
})();
