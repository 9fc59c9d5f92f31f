// The browsers and the web server that the page's tests (browser_test.mjs)
// and the benchmark (bench/web.mjs) run it with: Debian's Chromium and
// Firefox ESR, driven by puppeteer-core (CDP and WebDriver BiDi), and
// WebKitGTK's MiniBrowser, driven through WebKitWebDriver (W3C WebDriver
// over HTTP, the small client below) under an Xvfb of its own. Each engine
// gives the same Page: goto, evaluate, waitFor, keys, mouse, viewport,
// screenshot; what only CDP can do (phone emulation, Input.insertText,
// Input.imeSetComposition) is there in Chromium alone (page.cdp).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const ENGINES = ['chromium', 'firefox', 'webkit'];

// Where each engine is, for the tools check and for launching it.
export const PROGRAMS = {
  chromium: [process.env.CHROMIUM || '/usr/bin/chromium'],
  firefox: [process.env.FIREFOX || '/usr/bin/firefox-esr'],
  webkit: ['/usr/bin/WebKitWebDriver', process.env.MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
    '/usr/bin/Xvfb'],
};

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.txt': 'text/plain; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json',
};

const PATIENCE_MS = 20000;
const ENCODINGS = [['.br', 'br'], ['.gz', 'gzip']];

// A plain static server for the site on 127.0.0.1, as `url`, that sends a
// file compressed where the browser takes it so and the site has it
// compressed beside it (FILE.br, FILE.gz), as scripts/serve-web does. While
// `server.hold` is { file, until: a promise }, that file is sent only once the
// promise settles, and `server.held()`, when set, is called as it is asked
// for: keys typed meanwhile come before what needs it. `server.requests`
// counts the requests for each path. Any folder serves the site (a page at
// a folder of its own has a service worker of its own). `server.site` may change between
// requests (a new build); while `server.offline` is true every connection is
// dropped, as with no network; `server.inject`, when set, is put into
// index.html before its first script where it is loaded as a page (not where
// a script fetches it).
export async function serve(site) {
  const server = http.createServer(async (request, response) => {
    if (server.offline) {
      request.socket.destroy();
      return;
    }
    const address = new URL(request.url, 'http://localhost').pathname;
    const name = path.basename(address) || 'index.html';
    const file = path.join(server.site, name);
    server.requests.set(address, (server.requests.get(address) || 0) + 1);
    if (!fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    if (server.hold && name === server.hold.file) {
      server.held?.();
      await server.hold.until;
    }
    const headers = { 'Content-Type': TYPES[path.extname(name)] || 'application/octet-stream' };
    let body = fs.readFileSync(file);
    if (name === 'index.html' && server.inject && request.headers['sec-fetch-dest'] === 'document') {
      body = Buffer.from(body.toString().replace('<script', `${server.inject}\n<script`));
    } else {
      const accepted = (request.headers['accept-encoding'] || '').split(',').map((part) => part.split(';')[0].trim());
      const encoding = ENCODINGS.find(([suffix, name_]) => accepted.includes(name_) && fs.existsSync(file + suffix));
      if (encoding) {
        body = fs.readFileSync(file + encoding[0]);
        Object.assign(headers, { 'Content-Encoding': encoding[1], Vary: 'Accept-Encoding' });
      }
    }
    response.writeHead(200, headers);
    response.end(body);
  });
  server.site = site;
  server.requests = new Map();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  server.url = `http://127.0.0.1:${server.address().port}`;
  server.stop = () => {
    server.closeAllConnections();
    server.close();
  };
  return server;
}

// An engine, started: newPage(), stop(). Each page has a browser context (a
// profile, for WebKit a session) of its own: nothing cached, no service
// worker from an earlier page.
export async function launch(engine) {
  const started = { chromium: launchChromium, firefox: launchFirefox, webkit: launchWebKit }[engine];
  if (!started) {
    throw new Error(`no engine ${engine}; engines: ${ENGINES.join(', ')}`);
  }
  return started();
}

function temporaryProfile(engine) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `ggtkgv-${engine}-`));
}

// --- Chromium and Firefox: puppeteer-core -----------------------------------

// Nothing that would reach out to the network (this may run with none), and
// no renderers for the address bar's pop-up, which headless Chromium starts
// with each new context and which no visitor's page load pays for (they take
// a good part of a core while a page loads).
async function launchChromium() {
  const profile = temporaryProfile('chromium');
  const browser = await puppeteer.launch({
    executablePath: PROGRAMS.chromium[0],
    headless: true,
    userDataDir: profile,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
      '--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup'],
  });
  return puppeteerEngine('chromium', browser, profile);
}

async function launchFirefox() {
  const profile = temporaryProfile('firefox');
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: PROGRAMS.firefox[0],
    headless: true,
    userDataDir: profile,
    extraPrefsFirefox: {
      'app.update.enabled': false,
      'browser.safebrowsing.malware.enabled': false,
      'browser.safebrowsing.phishing.enabled': false,
      'network.captive-portal-service.enabled': false,
      'network.connectivity-service.enabled': false,
    },
  });
  return puppeteerEngine('firefox', browser, profile);
}

function puppeteerEngine(engine, browser, profile) {
  return {
    engine,
    async newPage() {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      return new PuppeteerPage(engine, context, page);
    },
    // Chromium: what keeps the page at `url` from being installed as an app,
    // in the browser's own profile (a context of its own is private, and no
    // private page is installed).
    async installabilityErrors(url) {
      const page = await browser.newPage();
      try {
        await page.goto(url);
        await page.waitForFunction(() => navigator.serviceWorker?.controller != null, { timeout: PATIENCE_MS });
        const cdp = await page.createCDPSession();
        const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
        return installabilityErrors.map((error) => [error.errorId, ...error.errorArguments.map((a) => a.value)].join(' '));
      } finally {
        await page.close();
      }
    },
    async stop() {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Names of keys as puppeteer and WebDriver know them.
const WEBDRIVER_KEYS = {
  Enter: '\uE007', Backspace: '\uE003', Tab: '\uE004', Escape: '\uE00C', ArrowUp: '\uE013', ArrowDown: '\uE015',
  ArrowRight: '\uE014', ArrowLeft: '\uE012', F1: '\uE031', F5: '\uE035', Insert: '\uE016', Control: '\uE009',
  Shift: '\uE008', Meta: '\uE03D', Alt: '\uE00A',
};

class PuppeteerPage {
  constructor(engine, context, page) {
    this.engine = engine;
    this.context = context;
    this.page = page;
    this.cdp = null;
  }

  async goto(url) {
    await this.page.goto(url);
  }

  // Begins to load the page at url and returns at once: the caller waits
  // for what it needs of it.
  async startLoading(url) {
    this.page.goto(url).catch(() => {});
  }

  async evaluate(fn, argument) {
    return this.page.evaluate(fn, argument);
  }

  async waitFor(fn, argument, what) {
    try {
      await this.page.waitForFunction(fn, { timeout: PATIENCE_MS, polling: 5 }, argument);
    } catch (error) {
      throw new Error(`timed out waiting for ${what}`);
    }
  }

  // A key with modifiers held, each by its name: ['Control', 'v'].
  async chord(keys) {
    const modifiers = keys.slice(0, -1);
    for (const key of modifiers) {
      await this.page.keyboard.down(key);
    }
    await this.page.keyboard.press(keys[keys.length - 1]);
    for (const key of modifiers.reverse()) {
      await this.page.keyboard.up(key);
    }
  }

  async type(text) {
    await this.page.keyboard.type(text);
  }

  async drag(from, to) {
    await this.page.mouse.move(...from);
    await this.page.mouse.down();
    await this.page.mouse.move(...to, { steps: 5 });
    await this.page.mouse.up();
  }

  async setViewport(width, height, deviceScaleFactor = 1) {
    await this.page.setViewport({ width, height, deviceScaleFactor });
  }

  // Chromium only: the CDP session, for what only it can do.
  async devtools() {
    this.cdp ??= await this.page.createCDPSession();
    return this.cdp;
  }

  async screenshot(file) {
    await this.page.screenshot({ path: file });
  }

  async close() {
    await this.context.close();
  }
}

// --- WebKit: WebKitWebDriver and MiniBrowser under Xvfb ----------------------

async function freePort() {
  const probe = net.createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

// Xvfb picks a free display and says which (-displayfd).
async function startXvfb() {
  const xvfb = spawn(PROGRAMS.webkit[2], ['-displayfd', '3', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    let said = '';
    xvfb.stdio[3].on('data', (data) => {
      said += data;
      if (said.includes('\n')) {
        resolve(`:${said.trim()}`);
      }
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return { xvfb, display };
}

async function launchWebKit() {
  const { xvfb, display } = await startXvfb();
  const port = await freePort();
  const driver = spawn(PROGRAMS.webkit[0], [`--port=${port}`, '--host=127.0.0.1'],
    { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'ignore', 'pipe'] });
  const client = new WebDriverClient(`http://127.0.0.1:${port}`);
  const deadline = Date.now() + PATIENCE_MS;
  while (!(await client.ready())) {
    if (Date.now() > deadline) {
      throw new Error('WebKitWebDriver does not answer');
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return {
    engine: 'webkit',
    // { loading: 'none' }: navigation returns at once (startLoading), where
    // WebDriver would otherwise wait for each page's load before any command.
    async newPage({ loading = 'normal' } = {}) {
      const session = await client.call('POST', '/session', {
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': { binary: PROGRAMS.webkit[1], args: ['--automation'] },
            pageLoadStrategy: loading,
          },
        },
      });
      return new WebDriverPage(client, session.sessionId);
    },
    async stop() {
      driver.kill();
      xvfb.kill();
    },
  };
}

class WebDriverClient {
  constructor(base) {
    this.base = base;
  }

  async ready() {
    try {
      return (await fetch(`${this.base}/status`)).ok;
    } catch {
      return false;
    }
  }

  async call(method, address, body) {
    const response = await fetch(`${this.base}${address}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (answer.value?.error) {
      throw new Error(`WebDriver ${method} ${address}: ${answer.value.error}: ${answer.value.message}`);
    }
    return answer.value;
  }
}

class WebDriverPage {
  constructor(client, session) {
    this.engine = 'webkit';
    this.client = client;
    this.session = session;
    this.cdp = null;
  }

  call(method, address, body) {
    return this.client.call(method, `/session/${this.session}${address}`, body);
  }

  async goto(url) {
    await this.call('POST', '/url', { url });
  }

  // In a page made with { loading: 'none' }, goto returns at once.
  async startLoading(url) {
    await this.goto(url);
  }

  // The function's result, awaited in the page.
  async evaluate(fn, argument) {
    const result = await this.call('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        Promise.resolve().then(() => (${fn})(arguments[0]))
          .then((value) => done({ value }), (error) => done({ error: String(error && error.message || error) }));`,
      args: [argument === undefined ? null : argument],
    });
    if (result.error !== undefined) {
      throw new Error(result.error);
    }
    return result.value;
  }

  async waitFor(fn, argument, what) {
    const deadline = Date.now() + PATIENCE_MS;
    for (;;) {
      try {
        if (await this.evaluate(fn, argument)) {
          return;
        }
      } catch {
        // the page is still loading
      }
      if (Date.now() > deadline) {
        throw new Error(`timed out waiting for ${what}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
  }

  async keyActions(actions) {
    await this.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  async chord(keys) {
    const values = keys.map((key) => WEBDRIVER_KEYS[key] || key);
    const modifiers = values.slice(0, -1);
    const last = values[values.length - 1];
    await this.keyActions([
      ...modifiers.map((value) => ({ type: 'keyDown', value })),
      { type: 'keyDown', value: last }, { type: 'keyUp', value: last },
      ...modifiers.reverse().map((value) => ({ type: 'keyUp', value })),
    ]);
  }

  async type(text) {
    const actions = [];
    for (const character of text) {
      actions.push({ type: 'keyDown', value: character }, { type: 'keyUp', value: character });
    }
    await this.keyActions(actions);
  }

  async drag(from, to) {
    const move = ([x, y], duration = 0) => ({ type: 'pointerMove', origin: 'viewport', x: Math.round(x), y: Math.round(y),
      duration });
    await this.call('POST', '/actions', {
      actions: [{
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [move(from), { type: 'pointerDown', button: 0 }, move(to, 100), { type: 'pointerUp', button: 0 }],
      }],
    });
  }

  // The window's size, as near as MiniBrowser lets it be: the viewport's
  // width then follows from it. A width it does not reach is the caller's to
  // see (window.innerWidth).
  async setViewport(width, height) {
    const inner = await this.evaluate(() => [window.outerWidth - window.innerWidth, window.outerHeight - window.innerHeight]);
    await this.call('POST', '/window/rect', { width: width + inner[0], height: height + inner[1] });
  }

  async screenshot(file) {
    fs.writeFileSync(file, Buffer.from(await this.call('GET', '/screenshot'), 'base64'));
  }

  async close() {
    await this.call('DELETE', '');
  }
}
