// The page in real browsers: Chromium, Firefox and WebKit (browser.mjs).
//
//   node tests/web/browser_test.mjs --site DIR --program LINUX_PROGRAM --out DIR
//        [--engines chromium,firefox,webkit] [--screenshots] [--repeat N] [NAME...]
//
// For each case of linux_reference.py (the terminal cases of the scenario
// table and the page's own, cases.json) in each engine: the keys are pressed
// one at a time on the page served from DIR, each once the program has dealt
// with the last (or the text arrives as the case says: pasted, from a phone's
// keyboard); then the program's bytes (window.ggtkgv.output()) must be the
// dialogue's, the exit status the one expected, and what the page showed the
// Linux program's screen for the same keys on a pseudo-terminal: the same
// bytes, and the same lines (scrollback included) and cursor once the same
// terminal emulator has shown them at the page's widths. The page's own
// checks (fit, axe, colours, offline) run where the case asks for them.
//
// Each case is named with its engine ("firefox/copy_a_selection"); a NAME
// picks cases by either form. A step an engine cannot do is said so on the
// case's line ("cannot: ..."), with what was done instead, and the rest of the
// case runs: the case is partly run, which counts as skipped ("skipped case
// ENGINE/CASE: partly run: REASON"), never as passed. Every run of a case ends
// passed ("ok"), failed ("FAILED") or skipped. A failing case leaves a
// screenshot in the --out directory (--screenshots: every case does, at its
// end). --repeat N runs each chosen case N times in each engine and ends with
// a tally for each (to find a case that fails only now and then).
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import { ENGINES, launch, serve } from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const PATIENCE_MS = 20000;
const AXE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// A Pixel 7's screen, as Chromium emulates a phone.
const PIXEL_7 = {
  width: 412, height: 915, deviceScaleFactor: 2.625, isMobile: true, hasTouch: true,
  userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) '
    + 'Chrome/156.0.0.0 Mobile Safari/537.36',
};
const DESKTOP = { width: 1024, height: 768 };

function parseArguments(argv) {
  const named = { engines: ENGINES.join(',') };
  const flags = new Set();
  const names = [];
  for (let i = 0; i < argv.length; i += 1) {
    if (argv[i] === '--screenshots') {
      flags.add('screenshots');
    } else if (argv[i].startsWith('--')) {
      named[argv[i].slice(2)] = argv[i + 1];
      i += 1;
    } else {
      names.push(argv[i]);
    }
  }
  for (const required of ['site', 'program', 'out']) {
    if (!named[required]) {
      throw new Error('usage: browser_test.mjs --site DIR --program PATH --out DIR [--engines LIST] [--screenshots] [--repeat N] '
        + `[NAME...]; --${required} missing`);
    }
  }
  return { ...named, engines: named.engines.split(','), screenshots: flags.has('screenshots'), names };
}

// A key's bytes as the key press that makes xterm.js send them.
const NAMED_KEYS = new Map([
  ['0d', 'Enter'], ['7f', 'Backspace'], ['09', 'Tab'], ['1b', 'Escape'],
  ['1b5b41', 'ArrowUp'], ['1b5b42', 'ArrowDown'], ['1b5b43', 'ArrowRight'], ['1b5b44', 'ArrowLeft'],
  ['1b4f50', 'F1'], ['1b5b31357e', 'F5'],
]);

async function press(page, bytes) {
  const hex = Buffer.from(bytes).toString('hex');
  if (NAMED_KEYS.has(hex)) {
    await page.chord([NAMED_KEYS.get(hex)]);
  } else if (bytes.length === 1 && bytes[0] >= 1 && bytes[0] <= 26) {
    await page.chord(['Control', String.fromCharCode(0x60 + bytes[0])]);
  } else if (hex === '1c') {
    await page.chord(['Control', '\\']);
  } else if (hex === '00') {
    await page.chord(['Control', ' ']);
  } else {
    await page.type(Buffer.from(bytes).toString('utf8'));
  }
}

const idle = (page) => page.evaluate(() => window.ggtkgv.idle());
// Two frames: the page has laid itself out again and the terminal has run
// what its timers had (a composition's end, a fit).
const frames = (page) => page.evaluate(() => new Promise((resolve) => {
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 10)));
}));

// What the program has been given and shown so far, to see that a step sent
// nothing.
const sofar = (page) => page.evaluate(() => [window.ggtkgv.shown().length, window.ggtkgv.output().length]);

// --- the clipboard --------------------------------------------------------------

// Text put on the clipboard as a person does, with Ctrl+C on a selection in a
// text field, the copy's content being the text (a field holding a large
// text would take the browser long to lay out); read back by pasting it into
// a field with Ctrl+V. The field is the test's, removed at once; the
// terminal has the focus again.
async function putOnClipboard(page, text) {
  await page.evaluate((value) => {
    const field = Object.assign(document.createElement('textarea'), { id: 'clipboard-test', value: 'x' });
    document.body.append(field);
    field.addEventListener('copy', (event) => {
      event.clipboardData.setData('text/plain', value);
      event.preventDefault();
    }, { once: true });
    field.focus();
    field.select();
  }, text);
  await page.chord(['Control', 'c']);
  await page.evaluate(() => {
    document.getElementById('clipboard-test').remove();
    window.ggtkgv.terminal.focus();
  });
}

async function clipboardText(page) {
  await page.evaluate(() => {
    const field = Object.assign(document.createElement('textarea'), { id: 'clipboard-test' });
    document.body.append(field);
    field.focus();
  });
  await page.chord(['Control', 'v']);
  return page.evaluate(() => {
    const field = document.getElementById('clipboard-test');
    const text = field.value;
    field.remove();
    window.ggtkgv.terminal.focus();
    return text;
  });
}

// --- what one engine can do -------------------------------------------------

const PASTE_KEYS = {
  'ctrl+v': ['Control', 'v'], 'shift+insert': ['Shift', 'Insert'], 'ctrl+shift+v': ['Control', 'Shift', 'V'],
  'cmd+v': ['Meta', 'v'],
};

// Steps an engine cannot do, and why; the reason is said on the case's line.
function cannot(engine, what) {
  const cdp = engine === 'chromium';
  const reasons = {
    phone: !cdp && 'phone emulation (touch, a mobile viewport) is CDP\'s: the phone\'s width alone',
    text: !cdp && 'a phone keyboard\'s text without key events is CDP\'s (Input.insertText, '
      + 'Input.imeSetComposition): inserted by document.execCommand(\'insertText\') instead, input events without keys',
    'cmd+v': !cdp && 'Cmd+V pastes on macOS only; none of its keys here (Chromium gets the editing command '
      + 'through CDP): pasted by the terminal\'s paste instead',
    'cmd+c': !cdp && 'Cmd+C copies on macOS only (Chromium gets the editing command through CDP)',
    'shift+insert': engine === 'webkit' && 'WebKitGTK gives Shift+Insert no paste: pasted by the terminal\'s paste '
      + 'instead',
    zoom: engine === 'webkit' && 'WebDriver sets no device pixel ratio: the width alone',
    colours: !cdp && 'media emulation (prefers-color-scheme, forced-colors) is CDP\'s',
    install: !cdp && 'whether the page can be installed as an app is CDP\'s to tell (Page.getInstallabilityErrors)',
    'browser cache': engine === 'webkit' && 'WebKitGTK\'s service worker in a WebDriver session (an ephemeral one) '
      + 'finds none of the files in the browser\'s cache and downloads them again',
    leave: engine === 'webkit' && 'Shift+Tab: MiniBrowser under WebDriver has no controls of its own to take the '
      + 'focus, and the page\'s only focusable element is the terminal: the focus stays (nothing reached the program)',
  };
  return reasons[what] || null;
}

// --- the screen -----------------------------------------------------------------

async function setScreen(page, screen, notes) {
  if (!screen) {
    await page.setViewport(DESKTOP.width, DESKTOP.height);
    return;
  }
  if (screen.phone) {
    const why = cannot(page.engine, 'phone');
    if (why) {
      notes.push(why);
      await page.setViewport(screen.width || PIXEL_7.width, screen.height || PIXEL_7.height);
    } else {
      await page.page.emulate({
        userAgent: PIXEL_7.userAgent,
        viewport: { ...PIXEL_7, width: screen.width || PIXEL_7.width, height: screen.height || PIXEL_7.height },
      });
    }
  } else if (screen.zoom && cannot(page.engine, 'zoom')) {
    notes.push(cannot(page.engine, 'zoom'));
    await page.setViewport(screen.width, screen.height);
  } else {
    await page.setViewport(screen.width, screen.height, screen.zoom || 1);
  }
}

// The page's width against what was asked: MiniBrowser's window has a least width.
async function checkWidth(page, width, notes) {
  const got = await page.evaluate(() => window.innerWidth);
  if (width && got !== width) {
    notes.push(`a width of ${width} px: the window is ${got} px wide at the least; ran at ${got}`);
  }
}

// No sideways scroll, a font of 12 px or more, as many columns as fit (at
// most 80): one more would not fit. Right after the width changed, the page
// has a moment to lay itself out again.
async function checkFit(page) {
  let problems = [];
  for (const deadline = Date.now() + 2000; ;) {
    problems = await fitProblems(page);
    if (problems.length === 0 || Date.now() > deadline) {
      return problems;
    }
    await frames(page);
  }
}

async function fitProblems(page) {
  const seen = await page.evaluate(() => {
    const terminal = window.ggtkgv.terminal;
    const screen = terminal.element.querySelector('.xterm-screen').getBoundingClientRect();
    const box = document.getElementById('terminal').getBoundingClientRect();
    const room = document.getElementById('terminal').parentElement.getBoundingClientRect();
    return {
      scrollWidth: document.documentElement.scrollWidth,
      clientWidth: document.documentElement.clientWidth,
      right: box.right,
      roomRight: room.right,
      cell: screen.width / terminal.cols,
      columns: terminal.cols,
      font: parseFloat(getComputedStyle(terminal.element.querySelector('.xterm-rows')).fontSize),
    };
  });
  const problems = [];
  if (seen.scrollWidth > seen.clientWidth || seen.right > seen.clientWidth) {
    problems.push(`the page scrolls sideways: ${seen.scrollWidth} px wide, the terminal to ${seen.right}, `
      + `in ${seen.clientWidth}`);
  }
  if (seen.font < 12) {
    problems.push(`the terminal's font is ${seen.font} px`);
  }
  if (seen.columns < 80 && seen.right + seen.cell <= seen.roomRight) {
    problems.push(`${seen.columns} columns where ${seen.columns + 1} fit (${seen.roomRight - seen.right} px to spare)`);
  }
  if (seen.columns > 80) {
    problems.push(`${seen.columns} columns`);
  }
  return problems.map((problem) => `fit, ${seen.columns} columns: ${problem}`);
}

// The line the program last wrote, where the cursor is, in the part of the
// page in sight (the visual viewport, which a phone's keyboard shrinks), with
// no key pressed since the write; and as many rows as that height holds, at
// most 24 (one more would not fit). The page has a moment to scroll.
async function checkInSight(page) {
  for (const deadline = Date.now() + 2000; ;) {
    const seen = await page.evaluate(() => {
      const terminal = window.ggtkgv.terminal;
      const buffer = terminal.buffer.active;
      const screen = terminal.element.querySelector('.xterm-screen').getBoundingClientRect();
      const rowHeight = screen.height / terminal.rows;
      const row = buffer.baseY + buffer.cursorY - buffer.viewportY;
      const view = window.visualViewport;
      return {
        line: buffer.getLine(buffer.baseY + buffer.cursorY).translateToString(true),
        top: screen.top + row * rowHeight,
        bottom: screen.top + (row + 1) * rowHeight,
        viewTop: view.offsetTop,
        viewBottom: view.offsetTop + view.height,
        rows: terminal.rows,
        rowHeight,
        frame: document.getElementById('terminal').getBoundingClientRect().height,
      };
    });
    const problems = [];
    if (!(seen.top >= seen.viewTop - 0.5 && seen.bottom <= seen.viewBottom + 0.5)) {
      problems.push(`the line ${JSON.stringify(seen.line)} is out of sight: at ${seen.top.toFixed(0)} to `
        + `${seen.bottom.toFixed(0)} px, the view ${seen.viewTop.toFixed(0)} to ${seen.viewBottom.toFixed(0)}`);
    }
    const height = seen.viewBottom - seen.viewTop;
    if (seen.rows > 24 || (seen.rows < 24 && seen.frame + seen.rowHeight <= height)) {
      problems.push(`${seen.rows} rows where ${seen.rows + 1} fit in ${height.toFixed(0)} px`);
    } else if (seen.frame > height + 0.5 && seen.rows > 4) {
      problems.push(`${seen.rows} rows, ${seen.frame.toFixed(0)} px, in ${height.toFixed(0)} px in sight`);
    }
    if (problems.length === 0 || Date.now() > deadline) {
      return problems;
    }
    await frames(page);
  }
}

// How responsive the page stays: the longest task its main thread ran, as
// the browser reports its long tasks (Chromium: PerformanceObserver
// "longtask"); where it reports none, a message the page posts to itself,
// again each time it arrives, waits for every task ahead of it, so the
// longest wait between two is at least the longest task run meanwhile (and
// what the machine's load added to it).
const startHeartbeat = (page) => page.evaluate(() => {
  const beat = { longest: 0, last: performance.now(), beating: true, how: 'no answer to a message for' };
  window.heartbeat = beat;
  if (PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
    beat.how = 'a task of';
    beat.observer = new PerformanceObserver((list) => {
      for (const task of list.getEntries()) {
        beat.longest = Math.max(beat.longest, task.duration);
      }
    });
    beat.observer.observe({ type: 'longtask' });
    return;
  }
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const now = performance.now();
    beat.longest = Math.max(beat.longest, now - beat.last);
    beat.last = now;
    if (beat.beating) {
      channel.port2.postMessage(null);
    }
  };
  channel.port2.postMessage(null);
});

const LONGEST_TASK_MS = 200;

async function stopHeartbeat(page) {
  const [longest, how] = await page.evaluate(() => new Promise((resolve) => {
    const beat = window.heartbeat;
    beat.beating = false;
    // A long task that just ended is reported in a task of its own.
    setTimeout(() => {
      beat.observer?.takeRecords().forEach((task) => { beat.longest = Math.max(beat.longest, task.duration); });
      beat.observer?.disconnect();
      resolve([beat.longest, beat.how]);
    });
  }));
  return longest < LONGEST_TASK_MS ? []
    : [`during the paste, ${how} ${longest.toFixed(0)} ms (${LONGEST_TASK_MS} ms or more)`];
}

// The Linux program's screen bytes, shown by a terminal like the page's,
// at the page's sizes at the same points.
function linuxScreen(page, base64, sizes) {
  return page.evaluate(([encoded, changes]) => {
    const bytes = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
    const shown = window.ggtkgv.terminal;
    const terminal = new shown.constructor({
      cols: changes[0][1], rows: changes[0][2], scrollback: shown.options.scrollback, allowProposedApi: true,
    });
    const write = (data) => new Promise((resolve) => terminal.write(data, resolve));
    return (async () => {
      let at = 0;
      for (const [offset, cols, rows] of changes.slice(1)) {
        await write(bytes.slice(at, offset));
        terminal.resize(cols, rows);
        at = offset;
      }
      await write(bytes.slice(at));
      const buffer = terminal.buffer.active;
      const lines = [];
      for (let i = 0; i < buffer.length; i += 1) {
        lines.push(buffer.getLine(i).translateToString(true));
      }
      const cursor = [buffer.cursorX, buffer.baseY + buffer.cursorY];
      terminal.dispose();
      return { lines, cursor };
    })();
  }, [base64, sizes]);
}

// Bytes of the page's (window.ggtkgv[what]()) against `want`: compared in the
// page by their hash, the bytes fetched only to show a difference.
async function compareBytes(page, what, want, label) {
  const digest = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
  const got = await page.evaluate(async (name) => {
    const bytes = window.ggtkgv[name]();
    const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return { length: bytes.length, hash: Array.from(hash, (b) => b.toString(16).padStart(2, '0')).join('') };
  }, what);
  if (got.hash === digest(want)) {
    return [];
  }
  const bytes = Buffer.from(await page.evaluate((name) => {
    const all = window.ggtkgv[name]();
    let text = '';
    for (let at = 0; at < all.length; at += 8192) {
      text += String.fromCharCode(...all.subarray(at, at + 8192));
    }
    return btoa(text);
  }, what), 'base64');
  if (bytes.length + want.length < 4096) {
    return [`${label}:\n  got  ${JSON.stringify(bytes.toString('latin1'))}\n  want ${JSON.stringify(want.toString('latin1'))}`];
  }
  let first = 0;
  while (first < bytes.length && first < want.length && bytes[first] === want[first]) {
    first += 1;
  }
  const around = (buffer) => JSON.stringify(buffer.subarray(Math.max(0, first - 80), first + 80).toString('latin1'));
  return [`${label}: ${bytes.length} bytes, want ${want.length}; from byte ${first} on:\n  got  ${around(bytes)}\n  `
    + `want ${around(want)}`];
}

function pageScreen(page) {
  return page.evaluate(() => {
    const buffer = window.ggtkgv.terminal.buffer.active;
    return { lines: window.ggtkgv.screen(), cursor: [buffer.cursorX, buffer.baseY + buffer.cursorY] };
  });
}

function shown(lines) {
  let last = lines.length;
  while (last > 0 && lines[last - 1] === '') {
    last -= 1;
  }
  return lines.slice(0, last).map((line, i) => `  ${String(i + 1).padStart(3)} |${line}|`).join('\n');
}

// --- readable by all ----------------------------------------------------------

async function checkReadable(page, wait) {
  const problems = [];
  const lastLine = Buffer.from(wait).toString('latin1').trim();
  if (lastLine !== '') {
    try {
      await page.waitFor((line) => document.querySelector('.xterm-accessibility-tree')?.textContent
        .replace(/\u00a0/g, ' ').includes(line), lastLine, 'the screen reader\'s rows');
    } catch {
      problems.push(`the screen reader's rows lack ${JSON.stringify(lastLine)}`);
    }
  }
  await page.evaluate(AXE_LOADER, AXE);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => `${v.id} (${v.nodes.map((node) => node.target.join(' ')).join(', ')})`);
  });
  problems.push(...violations.map((violation) => `axe: ${violation}`));
  const page_ = await page.evaluate(() => {
    const visible = (element) => element !== null && element.getClientRects().length > 0
      && getComputedStyle(element).visibility !== 'hidden';
    const named = document.querySelector('[role][aria-label="Terminal mit dem Programm ggtkgv"]');
    return {
      heading: visible(document.querySelector('h1')),
      hint: [...document.querySelectorAll('p')].some((p) => visible(p) && /Umschalt.*Tab/.test(p.textContent)),
      named: named !== null && named.contains(window.ggtkgv.terminal.element),
      live: document.querySelector('.xterm [aria-live]') !== null,
    };
  });
  if (!page_.heading) {
    problems.push('no visible heading');
  }
  if (!page_.hint) {
    problems.push('no visible hint how to leave the terminal (Shift+Tab)');
  }
  if (!page_.named) {
    problems.push('the terminal\'s name is on no element with a role around it');
  }
  if (!page_.live) {
    problems.push('no live region for a screen reader');
  }
  return problems;
}

const AXE_LOADER = (source) => {
  if (!window.axe) {
    // eslint-disable-next-line no-new-func
    new Function(source).call(window);
  }
};

// Shift+Tab leaves the terminal, for the element before it or the browser's
// own controls, and sends nothing; the terminal is given the focus again.
async function checkLeaving(page, notes) {
  const before = await sofar(page);
  await page.chord(['Shift', 'Tab']);
  await idle(page);
  const left = await page.evaluate(() => document.activeElement !== window.ggtkgv.terminal.textarea
    || !document.hasFocus());
  const after = await sofar(page);
  await page.evaluate(() => window.ggtkgv.terminal.focus());
  const problems = [];
  if (!left && cannot(page.engine, 'leave')) {
    notes.push(cannot(page.engine, 'leave'));
  } else if (!left) {
    problems.push('Shift+Tab does not leave the terminal');
  }
  if (after.join() !== before.join()) {
    problems.push('Shift+Tab reached the program');
  }
  return problems;
}

// Dark mode for the page around the terminal; in forced colours an outline
// round the terminal with the focus, and a cursor unlike the background.
async function checkColours(page) {
  const problems = [];
  const looks = () => page.evaluate(() => {
    const luminance = (colour) => {
      const [r, g, b] = colour.match(/[\d.]+/g).map(Number);
      return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
    };
    const box = document.getElementById('terminal');
    const terminal = window.ggtkgv.terminal;
    const style = getComputedStyle(box);
    return {
      page: luminance(getComputedStyle(document.body).backgroundColor),
      text: luminance(getComputedStyle(document.body).color),
      outline: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2 ? style.outlineColor : null,
      cursor: terminal.options.theme.cursor || null,
      background: terminal.options.theme.background || null,
    };
  });
  await page.page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  const dark = await looks();
  if (!(dark.page < 0.2 && dark.text > 0.7)) {
    problems.push(`dark mode: the page's background ${dark.page.toFixed(2)}, its text ${dark.text.toFixed(2)} (luminance)`);
  }
  await page.page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
  const light = await looks();
  if (!(light.page > 0.8 && light.text < 0.3)) {
    problems.push(`light mode: the page's background ${light.page.toFixed(2)}, its text ${light.text.toFixed(2)}`);
  }
  const cdp = await page.devtools();
  await cdp.send('Emulation.setEmulatedMedia', { features: [{ name: 'forced-colors', value: 'active' }] });
  await frames(page);
  const forced = await looks();
  if (!forced.outline) {
    problems.push('forced colours: no outline round the terminal with the focus');
  }
  if (!forced.cursor || forced.cursor === forced.background) {
    problems.push(`forced colours: the cursor ${forced.cursor} on ${forced.background}`);
  }
  await cdp.send('Emulation.setEmulatedMedia', { features: [{ name: 'forced-colors', value: 'none' }] });
  await frames(page);
  return problems;
}

// --- offline ------------------------------------------------------------------------

// The files sw.js caches, each with its hash (subresource integrity).
function cachedFiles(site) {
  const source = fs.readFileSync(path.join(site, 'sw.js'), 'utf8');
  return [...source.match(/const FILES = \[(.*)\];/)[1].matchAll(/\['([^']+)', '([^']+)'\]/g)]
    .map((match) => [match[1], match[2]]);
}

const integrity = (file) => `sha256-${crypto.createHash('sha256').update(fs.readFileSync(file)).digest('base64')}`;

// The cache's name as a build gives it: the hash of the files' hashes, as
// sha256sum lists them.
function cacheName(site) {
  const listing = cachedFiles(site).map(([name]) => {
    const hash = crypto.createHash('sha256').update(fs.readFileSync(path.join(site, name))).digest('hex');
    return `${hash}  ${name}\n`;
  }).join('');
  return `ggtkgv-${crypto.createHash('sha256').update(listing).digest('hex').slice(0, 16)}`;
}

// The site again with page.js changed, and the sw.js a build makes of it,
// each with its compressed copies.
function newBuild(site, into) {
  fs.rmSync(into, { recursive: true, force: true });
  fs.cpSync(site, into, { recursive: true });
  const page = path.join(into, 'page.js');
  const oldIntegrity = integrity(page);
  fs.appendFileSync(page, '// a new build\n');
  const source = fs.readFileSync(path.join(site, 'sw.js'), 'utf8');
  fs.writeFileSync(path.join(into, 'sw.js'),
    source.replace(cacheName(site), cacheName(into)).replace(oldIntegrity, integrity(page)));
  for (const name of ['page.js', 'sw.js']) {
    const file = path.join(into, name);
    fs.writeFileSync(`${file}.gz`, zlib.gzipSync(fs.readFileSync(file)));
    fs.writeFileSync(`${file}.br`, zlib.brotliCompressSync(fs.readFileSync(file)));
  }
  return into;
}

const cachesNow = (page) => page.evaluate(async () => (await caches.keys()).sort());

// First visit: the service worker is registered once the first prompt is on
// the screen (the page's own register is watched), takes the page over and
// caches the site, with no file asked for twice (it takes them from the
// browser's cache); then the network goes and the page is loaded again, from
// the cache.
async function goOffline(page, server, url, prompt, notes) {
  const problems = [];
  const site = server.site;
  server.inject = `<script>
(() => {
  const container = navigator.serviceWorker;
  const register = container.register.bind(container);
  window.registrations = [];
  container.register = (...args) => {
    const lines = window.ggtkgv ? window.ggtkgv.screen() : [];
    window.registrations.push(lines.some((line) => line.includes(${JSON.stringify(prompt)})));
    return register(...args);
  };
})();
</script>`;
  server.requests.clear();
  await page.goto(url);
  server.inject = null;
  await page.waitFor(() => navigator.serviceWorker?.controller != null, null, 'a service worker to take the page over');
  const registrations = await page.evaluate(() => window.registrations);
  if (registrations.join() !== 'true') {
    problems.push(`the service worker registered ${registrations.length} times, with the first prompt on the screen: `
      + `${registrations.join(', ')}; want once, with it`);
  }
  // index.html aside: this test's copy of it differs from the build's.
  // Only this case's folder: the service worker of an earlier case's page,
  // at a folder of its own, may still update itself.
  const folder = new URL(url).pathname.replace(/index\.html$/, '');
  const twice = [...server.requests]
    .filter(([address, count]) => address.startsWith(folder) && count > 1 && !address.endsWith('/index.html'))
    .map(([address, count]) => `${address.slice(folder.length)} ${count} times`);
  // Where the service worker cannot take them from the browser's cache, the
  // page itself still asks for each once.
  const why = cannot(page.engine, 'browser cache');
  const tooOften = why ? twice.filter((entry) => !entry.endsWith(' 2 times')) : twice;
  if (why && twice.length > 0) {
    notes.push(why);
  }
  if (tooOften.length > 0) {
    problems.push(`in the first visit the site's files were asked for more than ${why ? 'twice' : 'once'}: `
      + `${tooOften.join(', ')}`);
  }
  const want = cacheName(site);
  const names = await cachesNow(page);
  if (names.join() !== want) {
    problems.push(`caches after the first visit: ${names.join(', ')}; want ${want}`);
  }
  server.offline = true;
  await page.goto(url);
  return problems;
}

// A new build on the server: the next visit replaces the cache, and the
// new page works offline.
async function replaceBuild(page, server, url, out) {
  const problems = [];
  const old = cacheName(server.site);
  server.site = newBuild(server.site, path.join(out, `new-build-${page.engine}`));
  server.offline = false;
  const want = cacheName(server.site);
  await page.goto(url);
  try {
    await page.waitFor((name) => caches.keys().then((names) => names.length === 1 && names[0] === name), want,
      `the cache ${want} alone`);
  } catch (error) {
    problems.push(`after a new build: caches ${(await cachesNow(page)).join(', ')} (was ${old}, want ${want})`);
  }
  server.offline = true;
  await page.goto(url);
  const marked = await page.evaluate(() => fetch('page.js').then((r) => r.text()).then((text) => text.endsWith('// a new build\n'))
    .catch((error) => String(error)));
  if (marked !== true) {
    problems.push(`offline after a new build, page.js is not the new one: ${marked}`);
  }
  return problems;
}

// --- a case -----------------------------------------------------------------------

// Before the terminal is there (xterm.js held back): the page shows the
// terminal's frame and says that the program is loading.
async function checkLoading(page) {
  await page.waitFor(() => Array.isArray(window.ggtkgvEarlyKeys) && document.getElementById('status') !== null,
    null, 'the page\'s text');
  const seen = await page.evaluate(() => {
    const frame = document.getElementById('terminal');
    const box = frame.getBoundingClientRect();
    return { width: box.width, height: box.height, text: frame.innerText, terminal: window.ggtkgv !== undefined };
  });
  const problems = [];
  if (seen.terminal) {
    return ['the terminal is there although xterm.js is held back'];
  }
  if (seen.width < 200 || seen.height < 100) {
    problems.push(`while loading, the terminal's frame is ${seen.width} by ${seen.height} px`);
  }
  if (!/Das Programm wird geladen/.test(seen.text)) {
    problems.push(`while loading, the terminal's frame says ${JSON.stringify(seen.text)}`);
  }
  return problems;
}

async function focusTerminal(page, testCase) {
  if (testCase.page.screen?.phone && !cannot(page.engine, 'phone')) {
    // A phone's keyboard comes up for the terminal a finger taps, in the
    // part of it in sight.
    const [x, y] = await page.evaluate(() => {
      const box = window.ggtkgv.terminal.element.getBoundingClientRect();
      const [top, bottom] = [Math.max(box.top, 0), Math.min(box.bottom, window.innerHeight)];
      return [box.left + box.width / 2, (top + bottom) / 2];
    });
    await page.evaluate(() => window.ggtkgv.terminal.blur());
    await page.page.touchscreen.tap(x, y);
    if (!(await page.evaluate(() => document.activeElement === window.ggtkgv.terminal.textarea))) {
      return ['a tap on the terminal does not give it the focus'];
    }
  }
  return [];
}

// Text from a phone's keyboard: CDP in Chromium, elsewhere the editing
// command that makes the same input events without keys.
async function phoneText(page, text, how, notes) {
  const why = cannot(page.engine, 'text');
  if (why) {
    if (!notes.includes(why)) {
      notes.push(why);
    }
    const pieces = how === 'insert' || how === 'key229' ? [...text] : [text];
    for (const piece of pieces) {
      await page.evaluate((t) => document.execCommand('insertText', false, t), piece);
      await idle(page);
    }
    return;
  }
  const cdp = await page.devtools();
  if (how === 'insert' || how === 'key229') {
    for (const character of text) {
      const key = { windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229, key: 'Unidentified' };
      if (how === 'key229') {
        await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...key });
      }
      await cdp.send('Input.insertText', { text: character });
      if (how === 'key229') {
        await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
      }
      await frames(page);
      await idle(page);
    }
  } else if (how === 'compose') {
    for (let end = 1; end <= text.length; end += 1) {
      await cdp.send('Input.imeSetComposition', { text: text.slice(0, end), selectionStart: end, selectionEnd: end });
    }
    await cdp.send('Input.insertText', { text });
  } else {
    await cdp.send('Input.insertText', { text });
  }
  await frames(page);
  await idle(page);
}

// `pasting`, when given, is called with the text on the clipboard, just
// before the key that pastes it.
async function paste(page, text, key, notes, pasting = async () => {}) {
  await putOnClipboard(page, text);
  await pasting();
  const why = cannot(page.engine, key);
  if (why) {
    notes.push(why);
    await page.evaluate((t) => window.ggtkgv.terminal.paste(t), text);
  } else if (key === 'cmd+v') {
    await page.page.keyboard.down('Meta');
    await page.page.keyboard.press('v', { commands: ['paste'] });
    await page.page.keyboard.up('Meta');
  } else {
    await page.chord(PASTE_KEYS[key]);
  }
  await frames(page);
  await idle(page);
}

// The text selected on the screen with the mouse, then copied with each key
// that copies: on the clipboard after each, and nothing sent to the program.
async function copy(page, text, notes) {
  const problems = [];
  const where = await page.evaluate((wanted) => {
    const terminal = window.ggtkgv.terminal;
    const buffer = terminal.buffer.active;
    for (let row = 0; row < terminal.rows; row += 1) {
      const column = buffer.getLine(buffer.viewportY + row).translateToString(true).indexOf(wanted);
      if (column >= 0) {
        const screen = terminal.element.querySelector('.xterm-screen').getBoundingClientRect();
        const [width, height] = [screen.width / terminal.cols, screen.height / terminal.rows];
        const y = screen.top + (row + 0.5) * height;
        return [[screen.left + column * width + 1, y], [screen.left + (column + wanted.length) * width - 1, y]];
      }
    }
    return null;
  }, text);
  if (where === null) {
    return [`copy: ${JSON.stringify(text)} is not on the screen`];
  }
  await page.drag(...where);
  const selected = await page.evaluate(() => window.ggtkgv.terminal.getSelection());
  if (selected !== text) {
    problems.push(`copy: the mouse selected ${JSON.stringify(selected)}`);
  }
  const keys = [['ctrl+c', ['Control', 'c']], ['ctrl+shift+c', ['Control', 'Shift', 'C']], ['cmd+c', ['Meta', 'c']]];
  for (const [name, chord] of keys) {
    const why = cannot(page.engine, name);
    if (why) {
      notes.push(why);
      continue;
    }
    await putOnClipboard(page, 'nichts');
    const before = await sofar(page);
    if (name === 'cmd+c') {
      await page.page.keyboard.down('Meta');
      await page.page.keyboard.press('c', { commands: ['copy'] });
      await page.page.keyboard.up('Meta');
    } else {
      await page.chord(chord);
    }
    await frames(page);
    await idle(page);
    const after = await sofar(page);
    if (after.join() !== before.join()) {
      problems.push(`copy: ${name} with a selection reached the program`);
    }
    const copied = await clipboardText(page);
    if (copied !== text) {
      problems.push(`copy: after ${name} the clipboard holds ${JSON.stringify(copied)}`);
    }
  }
  await page.evaluate(() => window.ggtkgv.terminal.clearSelection());
  return problems;
}

async function resize(page, width, notes) {
  const height = await page.evaluate(() => window.innerHeight);
  await page.setViewport(width, height);
  await checkWidth(page, width, notes);
  await frames(page);
  await idle(page);
}

// A phone's on-screen keyboard opening or closing: the height in sight
// becomes `height` CSS pixels, the width stays. (Emulated as a change of the
// window's height: the visual viewport follows it.)
async function keyboard(page, testCase, height, notes) {
  const width = await page.evaluate(() => window.innerWidth);
  await setScreen(page, { ...testCase.page.screen, width, height }, notes);
  await frames(page);
  await idle(page);
}

async function runCase(driver, server, testCase) {
  if (testCase.problem) {
    return { problems: [testCase.problem], notes: [] };  // the Linux reference could not run it
  }
  // Keys typed before the program starts: while its WebAssembly is held
  // back, or (page.held) xterm.js, before the terminal is there at all.
  const held = testCase.before_start.length > 0 ? testCase.page.held || 'ggtkgv.wasm' : null;
  const beforeTheTerminal = held === 'xterm.js';
  const page = await driver.newPage(beforeTheTerminal ? { loading: 'none' } : {});
  const problems = [];
  const notes = [];
  const checks = testCase.page.checks || [];
  // A folder of its own for each run: its service worker is its own.
  runCase.runs = (runCase.runs || 0) + 1;
  const url = `${server.url}/${page.engine}-${runCase.runs}/index.html`;
  const checkAll = async (wait) => {
    if (checks.includes('fit')) {
      problems.push(...await checkFit(page));
    }
    if (checks.includes('axe')) {
      problems.push(...await checkReadable(page, wait));
    }
    if (checks.includes('sight') && wait.length > 0) {
      problems.push(...await checkInSight(page));
    }
  };
  try {
    await setScreen(page, testCase.page.screen, notes);
    let release = () => {};
    const requested = new Promise((resolve) => { server.held = resolve; });
    server.hold = held && { file: held, until: new Promise((resolve) => { release = resolve; }) };
    if (checks.includes('offline')) {
      const prompt = Buffer.from(testCase.steps[0][0]).toString().trim();
      problems.push(...await goOffline(page, server, url, prompt, notes));
    } else if (beforeTheTerminal) {
      await page.startLoading(url);
    } else {
      await page.goto(url);
    }
    if (held) {
      await requested;
      if (beforeTheTerminal) {
        problems.push(...await checkLoading(page));
      } else {
        await page.waitFor(() => window.ggtkgv !== undefined, null, 'the page');
      }
      for (const key of testCase.before_start) {
        await press(page, key);
      }
      release();
      server.hold = null;
    }
    await page.waitFor(() => window.ggtkgv !== undefined, null, 'the page');
    await checkWidth(page, testCase.page.screen?.width, notes);
    problems.push(...await focusTerminal(page, testCase));
    for (const [index, [wait, keys, how, detail]] of testCase.steps.entries()) {
      if (wait !== null) {
        await page.waitFor((text) => {
          const output = window.ggtkgv.output();
          return output.length >= text.length && text.every((byte, i) => output[output.length - text.length + i] === byte);
        }, wait, `the output to end in ${JSON.stringify(Buffer.from(wait).toString())}`);
        await idle(page);
        await checkAll(wait);
        if (checks.includes('axe') && testCase.waits[index] === 'question') {
          problems.push(...await checkLeaving(page, notes));
        }
        if (checks.includes('colours') && testCase.waits[index] === 'question') {
          const why = cannot(page.engine, 'colours');
          if (why) {
            notes.push(why);
          } else {
            problems.push(...await checkColours(page));
          }
        }
      }
      const text = keys.length > 0 ? Buffer.from(keys.flat()).toString('utf8') : '';
      if (how === 'paste') {
        await paste(page, text, detail, notes, checks.includes('responsive') ? () => startHeartbeat(page) : undefined);
      } else if (how === 'resize' && typeof detail === 'object') {
        await keyboard(page, testCase, detail.height, notes);
        if (checks.includes('sight')) {
          problems.push(...await checkInSight(page));
        }
      } else if (how === 'copy') {
        problems.push(...await copy(page, text, notes));
      } else if (how === 'resize') {
        await resize(page, detail, notes);
      } else if (how) {
        await phoneText(page, text, how, notes);
      } else {
        for (const key of keys) {
          await press(page, key);
          await idle(page);
        }
      }
    }
    const status = await Promise.race([
      page.evaluate(() => window.ggtkgv.exited),
      new Promise((resolve) => setTimeout(() => resolve('none: the program had not ended'), PATIENCE_MS).unref()),
    ]);
    await checkAll([]);
    if (checks.includes('responsive')) {
      await idle(page);
      problems.push(...await stopHeartbeat(page));
    }
    problems.push(...await compareBytes(page, 'output', Buffer.from(testCase.output, 'base64'), 'the program\'s bytes'));
    if (status !== testCase.status) {
      problems.push(`exit status: got ${status}, want ${testCase.status}`);
    }
    if (testCase.linux.status !== testCase.status) {
      problems.push(`the Linux program's exit status: ${testCase.linux.status}, want ${testCase.status}`);
    }
    if (testCase.linux.screen !== null) {
      const linuxBytes = Buffer.from(testCase.linux.screen, 'base64');
      problems.push(...await compareBytes(page, 'shown', linuxBytes, 'the bytes shown differ from Linux\'s'));
      const sizes = await page.evaluate(() => window.ggtkgv.sizes());
      const [got, linux] = [await pageScreen(page), await linuxScreen(page, testCase.linux.screen, sizes)];
      if (JSON.stringify(got) !== JSON.stringify(linux)) {
        problems.push(`the screen differs from Linux's at ${sizes.map(([, cols, rows]) => `${cols}x${rows}`).join(', then ')} `
          + `(cursor ${got.cursor} against ${linux.cursor}):\npage:\n${shown(got.lines)}\nLinux:\n${shown(linux.lines)}`);
      }
    }
    if (checks.includes('offline')) {
      problems.push(...await replaceBuild(page, server, url, settings.out));
      if (cannot(driver.engine, 'install')) {
        notes.push(cannot(driver.engine, 'install'));
      } else {
        server.offline = false;
        problems.push(...(await driver.installabilityErrors(url)).map((error) => `not installable: ${error}`));
      }
    }
  } catch (error) {
    // A wait that ran out, or a fault of the driver itself: its stack says where.
    problems.push(String(error.stack || error));
  } finally {
    server.offline = false;
    server.hold = null;
    server.inject = null;
    server.site = settings.site;
  }
  if (problems.length > 0 || settings.screenshots) {
    const screenshot = path.join(settings.out, `${driver.engine}-${testCase.name}.png`);
    await page.screenshot(screenshot).catch(() => {});
    if (problems.length > 0) {
      problems.push(`screenshot: ${screenshot}`);
    }
  }
  await page.close().catch(() => {});
  return { problems, notes };
}

const settings = parseArguments(process.argv.slice(2));

function picked(engine, testCase) {
  return settings.names.length === 0 || settings.names.includes(testCase.name)
    || settings.names.includes(`${engine}/${testCase.name}`);
}

// How one run of a case ended: passed, failed, or skipped, with its reasons.
// A case that ran with a step it could not do is skipped, as partly run: what
// it left out was not tested.
function outcome(engine, testCase, { problems, notes: all, skipped }, took) {
  const name = `${engine}/${testCase.name}`;
  const notes = [...new Set(all)];
  const said = notes.map((note) => `\n        cannot: ${note}`).join('');
  if (skipped) {
    return { result: 'skipped', lines: [`skipped case ${name}: ${skipped}`] };
  }
  if (problems.length > 0) {
    return { result: 'failed', lines: [`FAILED  ${name} (${took})${said}\n${problems.join('\n')}`] };
  }
  if (notes.length > 0) {
    return {
      result: 'skipped',
      lines: [`partly  ${name} (${took})${said}`, `skipped case ${name}: partly run: ${notes.join('; ')}`],
    };
  }
  return { result: 'passed', lines: [`ok      ${name} (${took})`] };
}

const CELLS = { passed: 'ok', failed: 'FAILED', skipped: 'skipped' };

async function main() {
  fs.mkdirSync(settings.out, { recursive: true });
  const started = Date.now();
  const repeat = Number(settings.repeat ?? 1);
  if (!(Number.isInteger(repeat) && repeat >= 1)) {
    throw new Error(`--repeat ${settings.repeat}: a whole number of runs, 1 or more`);
  }
  const cases = JSON.parse(execFileSync('python3', [path.join(here, 'linux_reference.py'), '--program', settings.program],
    { stdio: ['ignore', 'pipe', 'inherit'], maxBuffer: 256 << 20 }));
  console.log(`${cases.length} cases, the Linux program's screens in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  const server = await serve(settings.site);
  const table = new Map(cases.map((testCase) => [testCase.name, {}]));
  const tally = new Map();  // ENGINE/CASE: runs by result
  const counted = { passed: 0, failed: 0, skipped: 0 };
  const count = (engine, testCase, { result, lines }) => {
    console.log(lines.join('\n'));
    counted[result] += 1;
    const cells = table.get(testCase.name);
    cells[engine] = cells[engine] === undefined || cells[engine] === CELLS[result] ? CELLS[result] : 'mixed';
    const runs = tally.get(`${engine}/${testCase.name}`) || { passed: 0, failed: 0, skipped: 0 };
    runs[result] += 1;
    tally.set(`${engine}/${testCase.name}`, runs);
  };
  try {
    for (const engine of settings.engines) {
      const chosen = cases.filter((testCase) => picked(engine, testCase));
      if (chosen.length === 0) {
        continue;
      }
      const launched = Date.now();
      let driver;
      try {
        driver = await launch(engine);
      } catch (error) {
        for (const testCase of chosen) {
          for (let run = 0; run < repeat; run += 1) {
            count(engine, testCase, outcome(engine, testCase,
              { problems: [`${engine} does not start: ${error.message}`], notes: [] }, '0 ms'));
          }
        }
        continue;
      }
      console.log(`--- ${engine}, started in ${Date.now() - launched} ms`);
      try {
        let stopped = null;  // why the engine stopped answering, once it has
        for (const testCase of chosen) {
          for (let run = 0; run < repeat; run += 1) {
            const caseStarted = Date.now();
            let result;
            if (stopped !== null) {
              result = { problems: [`${engine} stopped answering before this case: ${stopped}`], notes: [] };
            } else {
              try {
                result = await runCase(driver, server, testCase);
              } catch (error) {
                // A case's own faults are its problems (runCase); what escapes
                // it is the browser or its driver not answering at all (a new
                // page refused). This case and the engine's others fail, rather
                // than each wait for it in turn.
                stopped = error.message;
                result = { problems: [String(error.stack || error)], notes: [] };
              }
            }
            count(engine, testCase, outcome(engine, testCase, result, `${Date.now() - caseStarted} ms`));
          }
        }
      } finally {
        await driver.stop();
      }
    }
  } finally {
    server.stop();
  }
  console.log(`\n${'case'.padEnd(50)} ${settings.engines.map((engine) => engine.padEnd(16)).join(' ')}`);
  for (const [name, results] of table) {
    if (Object.keys(results).length > 0) {
      console.log(`${name.padEnd(50)} ${settings.engines.map((engine) => (results[engine] || '-').padEnd(16)).join(' ')}`);
    }
  }
  if (repeat > 1) {
    console.log(`\n${repeat} runs of each case:`);
    for (const [name, runs] of tally) {
      console.log(`${name}: ${runs.passed} passed, ${runs.failed} failed, ${runs.skipped} skipped of ${repeat}`);
    }
  }
  console.log(`${counted.passed} passed, ${counted.failed} failed, ${counted.skipped} skipped, `
    + `${((Date.now() - started) / 1000).toFixed(1)} s`);
  process.exitCode = counted.failed === 0 && counted.passed + counted.skipped > 0 ? 0 : 1;
}

await main();
