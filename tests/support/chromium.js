'use strict';
// Debian's Chromium, headless, launched in this one place for the page tests, the window tests'
// layouts, the WebKit parity test and the page benchmarks. It runs as root without a display.
const { chromium } = require('playwright-core');

const BARE_ARGS = ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'];
// The browser's own network services (QUIC, component updates, sync) turned off as well.
const CHROMIUM_ARGS = [...BARE_ARGS, '--disable-quic', '--disable-component-update', '--disable-sync'];

// A limit that only catches a hang: a busy two-core machine stretches a start many times over.
const LAUNCH_LIMIT = 120000;

// `extraArgs`: more command-line switches (a fake camera, a host mapping for a stand-in service).
// `services`: the browser's own network services left as they are.
function launchChromium(extraArgs = [], { services = false } = {}) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    timeout: LAUNCH_LIMIT,
    args: [...(services ? BARE_ARGS : CHROMIUM_ARGS), ...extraArgs],
  });
}

module.exports = { CHROMIUM_ARGS, launchChromium };
