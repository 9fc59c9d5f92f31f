// The page's start, for bench/run: how long after the page begins to load
// its first prompt is on the screen, in headless Chromium, each load in a
// new browser context (nothing cached), the site served from this machine.
//
//   node bench/web.mjs SITE LOADS
//
// prints a JSON list of milliseconds, one a load: the page's own clock
// (performance.now(), 0 when navigation began) at the first animation frame
// that has the prompt in the terminal.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [site, loads] = [process.argv[2], Number(process.argv[3] || 10)];
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const server = http.createServer((request, response) => {
  const name = path.basename(new URL(request.url, 'http://localhost').pathname) || 'index.html';
  const file = path.join(site, name);
  if (!fs.existsSync(file)) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': types[path.extname(name)] || 'application/octet-stream' });
  response.end(fs.readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ggtkgv-bench-chromium-'));
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  userDataDir: profile,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
const times = [];
try {
  for (let i = 0; i < loads; i += 1) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    // Watches every frame from the document's start.
    await page.evaluateOnNewDocument(() => {
      const watch = () => {
        const lines = window.ggtkgv ? window.ggtkgv.screen() : [];
        if (lines.some((line) => line.includes('Bitte geben sie die erste Zahl ein:'))) {
          window.firstPromptAt = performance.now();
        } else {
          requestAnimationFrame(watch);
        }
      };
      requestAnimationFrame(watch);
    });
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    await page.waitForFunction(() => window.firstPromptAt !== undefined, { timeout: 20000 });
    times.push(await page.evaluate(() => window.firstPromptAt));
    await context.close();
  }
} finally {
  await browser.close();
  server.closeAllConnections();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(JSON.stringify(times));
