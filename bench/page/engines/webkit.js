'use strict';
// WebKitGTK, the engine of the Linux window, for the page benchmarks: through the WebDriver
// harness, where scripts run with executeAsyncScript. WebDriver offers no CPU time of the page.
const { startWebKit } = require('../../../tests/webkit/driver');

async function startWebKitEngine() {
  const webkit = await startWebKit();
  return {
    name: 'WebKitGTK',
    async open() {
      await webkit.open();
      const page = {
        evaluate: (fn, arg) => (typeof fn === 'function' ? webkit.script(fn, arg) : webkit.script(`return (${fn});`)),
      };
      return {
        page,
        cpuMs: async () => null,
        close: () => webkit.problems(),
      };
    },
    stop: () => webkit.stop(),
  };
}

module.exports = { startWebKitEngine };
