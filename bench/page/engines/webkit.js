'use strict';
// WebKitGTK, the engine of the Linux window, for the page benchmarks: through the WebDriver
// harness, where scripts run with executeAsyncScript. WebDriver offers no CPU time of the page.
const { startWebKit } = require('../../../tests/webkit/driver');

// `service`: a stand-in service the browser reaches through its proxy (see tests/webkit/driver.js).
async function startWebKitEngine({ service } = {}) {
  const webkit = await startWebKit({ service });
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
