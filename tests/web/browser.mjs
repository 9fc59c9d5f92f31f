// The browser and the web server that the page's tests (browser_test.mjs)
// and the benchmark (bench/web.mjs) run it with.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.txt': 'text/plain; charset=utf-8',
};

// A plain static server for the site on 127.0.0.1, as `url`. While
// `server.holdProgram` holds a promise, the program's WebAssembly is sent
// only once it settles, and `server.programRequested()`, when set, is called
// as it is asked for: keys typed meanwhile come before the program starts.
export async function serve(site) {
  const server = http.createServer(async (request, response) => {
    const name = path.basename(new URL(request.url, 'http://localhost').pathname) || 'index.html';
    const file = path.join(site, name);
    if (!fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    if (name === 'ggtkgv.wasm' && server.holdProgram) {
      server.programRequested?.();
      await server.holdProgram;
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(name)] || 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  server.url = `http://127.0.0.1:${server.address().port}`;
  server.stop = () => {
    server.closeAllConnections();
    server.close();
  };
  return server;
}

// Debian's Chromium (or $CHROMIUM), headless, in a profile of its own that
// goes with it, with nothing that would reach out to the network (this may
// run with none).
export async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ggtkgv-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  browser.stop = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}
