// The page's start, for bench/run: how long after the page begins to load
// its first prompt is on the screen, in each engine (tests/web/browser.mjs:
// headless Chromium and Firefox, WebKit's MiniBrowser under Xvfb), each load
// in a new browser context or session (nothing cached, no service worker
// yet: a first visit), the site served from this machine as
// scripts/serve-web serves it (each file compressed where the site has it so).
// Beside each load of the page, one of the floor: a page holding only the
// same xterm.js (and its style sheet), one terminal and one write of the
// prompt, the least a page with this terminal can take.
//
//   node bench/web.mjs SITE LOADS PROMPT [ENGINE...]
//
// prints a JSON object: for each engine { page: [...], floor: [...] }, lists
// of milliseconds, one a load, page and floor taking turns: the page's own
// clock (performance.now(), 0 when navigation began) at the first animation
// frame that has PROMPT (the first prompt, from the dialogue's bytes) in the
// terminal. The server puts the script that watches the frames into the
// HTML ahead of the page's own, since WebDriver has no way to run one before
// a document's scripts.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ENGINES, launch, serve } from '../tests/web/browser.mjs';

const [site, loads, prompt] = [process.argv[2], Number(process.argv[3]), process.argv[4]];
const engines = process.argv.length > 5 ? process.argv.slice(5) : ENGINES;

// The floor, served as index.html from a directory of its own.
function floorSite() {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'ggtkgv-floor-'));
  for (const name of fs.readdirSync(site).filter((file) => file.startsWith('xterm.'))) {
    fs.copyFileSync(path.join(site, name), path.join(directory, name));
  }
  fs.writeFileSync(path.join(directory, 'index.html'), `<!DOCTYPE html>
<html lang="de">
<head>
<meta charset="utf-8">
<link rel="stylesheet" href="xterm.css">
<script type="module">
import { Terminal } from './xterm.js';
const terminal = new Terminal({ fontSize: 15 });
terminal.open(document.getElementById('terminal'));
terminal.write(${JSON.stringify(prompt)});
window.ggtkgv = { screen: () => [terminal.buffer.active.getLine(0).translateToString(true)] };
</script>
</head>
<body><div id="terminal"></div></body>
</html>
`);
  return directory;
}

const watch = `<script>
(() => {
  const prompt = ${JSON.stringify(prompt).replace(/</g, '\\u003c')};
  const watch = () => {
    const lines = window.ggtkgv ? window.ggtkgv.screen() : [];
    if (lines.some((line) => line.includes(prompt))) {
      window.firstPromptAt = performance.now();
    } else {
      requestAnimationFrame(watch);
    }
  };
  requestAnimationFrame(watch);
})();
</script>`;

const floor = floorSite();
const servers = { page: await serve(site), floor: await serve(floor) };
for (const server of Object.values(servers)) {
  server.inject = watch;
}
const times = {};
try {
  for (const engine of engines) {
    const driver = await launch(engine);
    times[engine] = { page: [], floor: [] };
    try {
      for (let i = 0; i < loads; i += 1) {
        for (const [which, server] of Object.entries(servers)) {
          const page = await driver.newPage();
          await page.goto(`${server.url}/index.html`);
          await page.waitFor(() => window.firstPromptAt !== undefined, null, 'the first prompt');
          times[engine][which].push(await page.evaluate(() => window.firstPromptAt));
          await page.close();
        }
      }
    } finally {
      await driver.stop();
    }
  }
} finally {
  Object.values(servers).forEach((server) => server.stop());
  fs.rmSync(floor, { recursive: true, force: true });
}
console.log(JSON.stringify(times));
