'use strict';
// Debian's Chromium, headless, launched in this one place for the page tests, the window tests'
// layouts, the WebKit parity test and the page benchmarks. It runs as root without a display.
const { chromium } = require('playwright-core');

const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// A limit that only catches a hang: a busy two-core machine stretches a start many times over.
const LAUNCH_LIMIT = 120000;

// `extraArgs`: more command-line switches (a fake camera, a host mapping for a stand-in service).
function launchChromium(extraArgs = []) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    timeout: LAUNCH_LIMIT,
    args: [...CHROMIUM_ARGS, ...extraArgs],
  });
}

module.exports = { CHROMIUM_ARGS, launchChromium };
