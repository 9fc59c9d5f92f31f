// The page in a real browser: headless Chromium, driven by puppeteer-core.
//
//   node tests/web/browser_test.mjs --site DIR --program LINUX_PROGRAM --out DIR [NAME...]
//
// For each case of linux_reference.py (the terminal cases of the scenario
// table and the page's own), the keys are pressed one at a time on the page
// served from DIR, each once the program has dealt with the last (or pasted,
// where a case says so); then the program's bytes (window.ggtkgv.output())
// must be the dialogue's, the exit status the one expected, and what the page
// showed the Linux program's screen for the same keys on a pseudo-terminal:
// the same bytes, and the same lines (scrollback included) and cursor once
// the same terminal emulator has shown them. A failing case leaves a
// screenshot in the --out directory. Chromium: /usr/bin/chromium, or
// $CHROMIUM.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, serve } from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const PATIENCE_MS = 20000;

function parseArguments(argv) {
  const named = {};
  const names = [];
  for (let i = 0; i < argv.length; i += 1) {
    if (argv[i].startsWith('--')) {
      named[argv[i].slice(2)] = argv[i + 1];
      i += 1;
    } else {
      names.push(argv[i]);
    }
  }
  for (const required of ['site', 'program', 'out']) {
    if (!named[required]) {
      throw new Error(`usage: browser_test.mjs --site DIR --program PATH --out DIR [NAME...]; --${required} missing`);
    }
  }
  return { ...named, names };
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
    await page.keyboard.press(NAMED_KEYS.get(hex));
  } else if (bytes.length === 1 && bytes[0] >= 1 && bytes[0] <= 26) {
    await pressWithControl(page, String.fromCharCode(0x60 + bytes[0]));
  } else if (hex === '1c') {
    await pressWithControl(page, '\\');
  } else if (hex === '00') {
    await pressWithControl(page, ' ');
  } else {
    await page.keyboard.type(Buffer.from(bytes).toString('utf8'));
  }
}

async function pressWithControl(page, key) {
  await page.keyboard.down('Control');
  await page.keyboard.press(key);
  await page.keyboard.up('Control');
}

async function waitFor(page, condition, argument, what) {
  try {
    await page.waitForFunction(condition, { timeout: PATIENCE_MS, polling: 5 }, argument);
  } catch (error) {
    throw new Error(`timed out waiting for ${what}`);
  }
}

// The page's screen: its lines, scrollback included, and the cursor.
function pageScreen(page) {
  return page.evaluate(() => {
    const buffer = window.ggtkgv.terminal.buffer.active;
    return { lines: window.ggtkgv.screen(), cursor: [buffer.cursorX, buffer.baseY + buffer.cursorY] };
  });
}

// The Linux program's screen bytes, shown by a terminal like the page's.
function linuxScreen(page, base64) {
  return page.evaluate((encoded) => {
    const bytes = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
    const shown = window.ggtkgv.terminal;
    const terminal = new shown.constructor({
      cols: shown.cols, rows: shown.rows, scrollback: shown.options.scrollback, allowProposedApi: true,
    });
    return new Promise((resolve) => terminal.write(bytes, () => {
      const buffer = terminal.buffer.active;
      const lines = [];
      for (let i = 0; i < buffer.length; i += 1) {
        lines.push(buffer.getLine(i).translateToString(true));
      }
      const cursor = [buffer.cursorX, buffer.baseY + buffer.cursorY];
      terminal.dispose();
      resolve({ lines, cursor });
    }));
  }, base64);
}

function shown(lines) {
  let last = lines.length;
  while (last > 0 && lines[last - 1] === '') {
    last -= 1;
  }
  return lines.slice(0, last).map((line, i) => `  ${String(i + 1).padStart(3)} |${line}|`).join('\n');
}

async function runCase(browser, server, testCase) {
  if (testCase.problem) {
    return [testCase.problem];
  }
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const problems = [];
  try {
    let release = () => {};
    const programRequested = new Promise((resolve) => { server.programRequested = resolve; });
    server.holdProgram = testCase.before_start.length > 0
      ? new Promise((resolve) => { release = resolve; }) : null;
    await page.goto(`${server.url}/index.html`);
    if (server.holdProgram) {
      await programRequested;
      await waitFor(page, () => window.ggtkgv !== undefined, null, 'the page');
      for (const key of testCase.before_start) {
        await press(page, key);
      }
      release();
      server.holdProgram = null;
    }
    for (const [wait, keys, how] of testCase.steps) {
      await waitFor(page, (text) => {
        const output = window.ggtkgv.output();
        return output.length >= text.length && text.every((byte, i) => output[output.length - text.length + i] === byte);
      }, wait, `the output to end in ${JSON.stringify(Buffer.from(wait).toString())}`);
      if (how === 'paste') {
        const text = Buffer.from(keys.flat()).toString('utf8');
        await page.evaluate((pasted) => window.ggtkgv.terminal.paste(pasted), text);
        await page.evaluate(() => window.ggtkgv.idle());
        continue;
      }
      for (const key of keys) {
        await press(page, key);
        await page.evaluate(() => window.ggtkgv.idle());
      }
    }
    const status = await Promise.race([
      page.evaluate(() => window.ggtkgv.exited),
      new Promise((resolve) => setTimeout(() => resolve('none: the program had not ended'), PATIENCE_MS).unref()),
    ]);
    const output = Buffer.from(await page.evaluate(() => Array.from(window.ggtkgv.output())));
    const want = Buffer.from(testCase.output, 'base64');
    if (!output.equals(want)) {
      problems.push(`the program's bytes:\n  got  ${JSON.stringify(output.toString('latin1'))}\n  want ${JSON.stringify(want.toString('latin1'))}`);
    }
    if (status !== testCase.status) {
      problems.push(`exit status: got ${status}, want ${testCase.status}`);
    }
    if (testCase.linux.status !== testCase.status) {
      problems.push(`the Linux program's exit status: ${testCase.linux.status}, want ${testCase.status}`);
    }
    const shownBytes = Buffer.from(await page.evaluate(() => Array.from(window.ggtkgv.shown())));
    const linuxBytes = Buffer.from(testCase.linux.screen, 'base64');
    if (!shownBytes.equals(linuxBytes)) {
      problems.push(`the bytes shown differ from Linux's:\n  page  ${JSON.stringify(shownBytes.toString('latin1'))}\n  Linux ${JSON.stringify(linuxBytes.toString('latin1'))}`);
    }
    const [got, linux] = [await pageScreen(page), await linuxScreen(page, testCase.linux.screen)];
    if (JSON.stringify(got) !== JSON.stringify(linux)) {
      problems.push(`the screen differs from Linux's (cursor ${got.cursor} against ${linux.cursor}):\n`
        + `page:\n${shown(got.lines)}\nLinux:\n${shown(linux.lines)}`);
    }
  } catch (error) {
    problems.push(String(error.message || error));
  }
  if (problems.length > 0) {
    const screenshot = path.join(settings.out, `${testCase.name}.png`);
    await page.screenshot({ path: screenshot }).catch(() => {});
    problems.push(`screenshot: ${screenshot}`);
  }
  await context.close();
  return problems;
}

const settings = parseArguments(process.argv.slice(2));

async function main() {
  fs.mkdirSync(settings.out, { recursive: true });
  const started = Date.now();
  let cases = JSON.parse(execFileSync('python3', [path.join(here, 'linux_reference.py'), '--program', settings.program],
    { stdio: ['ignore', 'pipe', 'inherit'], maxBuffer: 64 << 20 }));
  if (settings.names.length > 0) {
    cases = cases.filter((testCase) => settings.names.includes(testCase.name));
  }
  console.log(`${cases.length} cases, the Linux program's screens in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  const server = await serve(settings.site);
  const browser = await launch();
  let failed = 0;
  try {
    for (const testCase of cases) {
      const caseStarted = Date.now();
      const problems = await runCase(browser, server, testCase);
      const took = `${Date.now() - caseStarted} ms`;
      if (problems.length === 0) {
        console.log(`ok      ${testCase.name} (${took})`);
      } else {
        failed += 1;
        console.log(`FAILED  ${testCase.name} (${took})\n${problems.join('\n')}`);
      }
    }
  } finally {
    await browser.stop();
    server.stop();
  }
  console.log(`${cases.length - failed} passed, ${failed} failed, ${((Date.now() - started) / 1000).toFixed(1)} s`);
  process.exitCode = failed === 0 ? 0 : 1;
}

await main();
