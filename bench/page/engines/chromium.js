'use strict';
// Chromium, the engine of WebView2, for the page benchmarks: headless through playwright-core,
// with the page thread's CPU time from the browser's own task accounting.
const { startServer } = require('../../../tests/ui/harness');
const { launchChromium } = require('../../../tests/support/chromium');

// `args`: extra command-line switches (a stand-in service's host mapping, for instance).
async function startChromium({ args = [] } = {}) {
  const server = await startServer();
  const browser = await launchChromium(args);
  return {
    name: 'Chromium',
    // A fresh page of the app with empty storage. `page.evaluate(fn or expression, arg)` is the
    // one call scenario files use.
    async open() {
      const context = await browser.newContext({ viewport: { width: 1280, height: 850 } });
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(`${server.origin}/`);
      const session = await context.newCDPSession(page);
      await session.send('Performance.enable', { timeDomain: 'threadTicks' });
      return {
        page,
        async cpuMs() {
          const { metrics } = await session.send('Performance.getMetrics');
          return metrics.find((m) => m.name === 'TaskDuration').value * 1000;
        },
        async close() {
          await context.close();
          return errors;
        },
      };
    },
    async stop() {
      await browser.close();
      await server.stop();
    },
  };
}

module.exports = { startChromium };
