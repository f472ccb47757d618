'use strict';
// ESLint over the page (ui/), the tests and the benchmarks: `npm run lint`.
// The page's parts are linted inside the scripts the build joins them into (lint/joined-scripts.js),
// and the functions that tests hand to the page are linted as page code (lint/page-functions.js).
const js = require('@eslint/js');
const globals = require('globals');
const joined = require('./lint/joined-scripts');
const pageFunctions = require('./lint/page-functions');

// What runs in the page may use: the browser's names and the connector's one.
const browser = { ...globals.browser, KestravaNative: 'readonly' };
// ...and, for a function a test runs there, the names the served app.js declares at its top level.
const inPage = {
  ...browser,
  ...Object.fromEntries(joined.pageNames(pageFunctions.parse).map((name) => [name, 'writable'])),
};

const rules = {
  ...js.configs.recommended.rules,
  'no-undef': 'error',
  'no-unused-vars': ['error', { vars: 'all', args: 'after-used', caughtErrors: 'none', ignoreRestSiblings: true }],
  'no-shadow': ['error', { hoist: 'functions' }],
  eqeqeq: ['error', 'always'],
  'no-implicit-globals': 'error',
  'no-redeclare': ['error', { builtinGlobals: true }],
  'no-use-before-define': ['error', { functions: false, classes: false, variables: false }],
  'no-var': 'error',
  'prefer-const': ['error', { destructuring: 'all' }],
  'no-eval': 'error',
  'no-implied-eval': 'error',
  'no-new-func': 'error',
  'no-throw-literal': 'error',
  'no-self-compare': 'error',
  'no-template-curly-in-string': 'error',
  'no-unmodified-loop-condition': 'error',
  'no-unused-expressions': ['error', { allowShortCircuit: true, allowTernary: true }],
  'no-useless-concat': 'error',
  'no-constructor-return': 'error',
  'no-unreachable-loop': 'error',
  'array-callback-return': 'error',
  'no-return-assign': ['error', 'except-parens'],
  'no-sequences': 'error',
  radix: 'error',
  strict: ['error', 'safe'],
};

module.exports = [
  { ignores: ['build*/**', 'node_modules/**', 'bench/out/**'] },
  { linterOptions: { reportUnusedDisableDirectives: 'error' } },

  // The page: each part of a joined script in its script.
  {
    files: ['ui/shared/*.js', 'ui/app/*.js', 'ui/bridge/*.js'],
    plugins: { kestrava: { processors: { joined: joined.processor } } },
    processor: 'kestrava/joined',
  },
  {
    files: ['ui/**/*_app.js', 'ui/**/*_desktop-bridge.js'],
    languageOptions: { ecmaVersion: 'latest', sourceType: 'script', globals: browser },
    rules,
  },
  {
    // app.js is one scope that its parts share on purpose: every top-level function of it is a
    // page global, which the connector calls back (`onNative…`) and the tests reach by name. What
    // no-implicit-globals guards against there (replacing a browser global) no-redeclare with
    // builtinGlobals finds; names that only outside callers use are marked `exported`.
    files: ['ui/**/*_app.js'],
    rules: { 'no-implicit-globals': 'off', strict: 'off' },
  },
  {
    // The audio worklet loads as a module of its own.
    files: ['ui/voice-capture.js'],
    languageOptions: { ecmaVersion: 'latest', sourceType: 'module', globals: globals.audioWorklet },
    rules,
  },

  // Tests and benchmarks: Node code, with the functions they hand to the page cut out as page code.
  {
    files: ['tests/**/*.js', 'bench/**/*.js', 'lint/**/*.js', 'eslint.config.js'],
    plugins: { kestrava: { processors: { page: pageFunctions.processor } } },
    processor: 'kestrava/page',
  },
  {
    files: ['**/*_node.js'],
    ignores: ['ui/**'],
    languageOptions: { ecmaVersion: 'latest', sourceType: 'commonjs', globals: globals.node },
    rules,
  },
  {
    files: ['**/*_page.js'],
    ignores: ['ui/**'],
    languageOptions: { ecmaVersion: 'latest', sourceType: 'script', globals: inPage },
    rules: { ...rules, strict: 'off' },
  },
];
