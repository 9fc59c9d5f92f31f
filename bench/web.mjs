// The page's start, for bench/run: how long after the page begins to load
// its first prompt is on the screen, in each engine (tests/web/browser.mjs:
// headless Chromium and Firefox, WebKit's MiniBrowser under Xvfb), each load
// in a new browser context or session (nothing cached, no service worker
// yet: a first visit), the site served from this machine.
//
//   node bench/web.mjs SITE LOADS PROMPT [ENGINE...]
//
// prints a JSON object: for each engine a list of milliseconds, one a load:
// the page's own clock (performance.now(), 0 when navigation began) at the
// first animation frame that has PROMPT (the first prompt, from the
// dialogue's bytes) in the terminal. The server puts the script that watches
// the frames into index.html ahead of the page's own, since WebDriver has no
// way to run one before a document's scripts.
import { ENGINES, launch, serve } from '../tests/web/browser.mjs';

const [site, loads, prompt] = [process.argv[2], Number(process.argv[3]), process.argv[4]];
const engines = process.argv.length > 5 ? process.argv.slice(5) : ENGINES;
const server = await serve(site);
server.inject = `<script>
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
const times = {};
try {
  for (const engine of engines) {
    const driver = await launch(engine);
    times[engine] = [];
    try {
      for (let i = 0; i < loads; i += 1) {
        const page = await driver.newPage();
        await page.goto(`${server.url}/index.html`);
        await page.waitFor(() => window.firstPromptAt !== undefined, null, 'the first prompt');
        times[engine].push(await page.evaluate(() => window.firstPromptAt));
        await page.close();
      }
    } finally {
      await driver.stop();
    }
  }
} finally {
  server.stop();
}
console.log(JSON.stringify(times));
