'use strict';
// WebKitGTK, the engine of the Linux window, for the page benchmarks: through the WebDriver
// harness, where scripts run with executeAsyncScript. WebDriver offers no CPU time of the page.
const { startWebKit } = require('../../../tests/webkit/driver');

// `service`: a stand-in service the browser reaches through its proxy (see tests/webkit/driver.js);
// `env`: the engine's environment beyond this one's, under the column `name`.
async function startWebKitEngine({ service, env, name = 'WebKitGTK' } = {}) {
  const webkit = await startWebKit({ service, env });
  await webkit.request('POST', '/timeouts', { script: 600000 });  // a whole timed loop runs in one script
  return {
    name,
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
