// The page's start, for bench/run: how long after the page begins to load
// its first prompt is on the screen, in headless Chromium, each load in a
// new browser context (nothing cached), the site served from this machine.
//
//   node bench/web.mjs SITE LOADS PROMPT
//
// prints a JSON list of milliseconds, one a load: the page's own clock
// (performance.now(), 0 when navigation began) at the first animation frame
// that has PROMPT (the first prompt, from the dialogue's bytes) in the
// terminal.
import { launch, serve } from '../tests/web/browser.mjs';

const [site, loads, prompt] = [process.argv[2], Number(process.argv[3]), process.argv[4]];
const server = await serve(site);
const browser = await launch();
const times = [];
try {
  for (let i = 0; i < loads; i += 1) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    // Watches every frame from the document's start.
    await page.evaluateOnNewDocument((prompt) => {
      const watch = () => {
        const lines = window.ggtkgv ? window.ggtkgv.screen() : [];
        if (lines.some((line) => line.includes(prompt))) {
          window.firstPromptAt = performance.now();
        } else {
          requestAnimationFrame(watch);
        }
      };
      requestAnimationFrame(watch);
    }, prompt);
    await page.goto(`${server.url}/index.html`);
    await page.waitForFunction(() => window.firstPromptAt !== undefined, { timeout: 20000 });
    times.push(await page.evaluate(() => window.firstPromptAt));
    await context.close();
  }
} finally {
  await browser.stop();
  server.stop();
}
console.log(JSON.stringify(times));
