(() => {
  'use strict';
  const GEMINI_ORIGIN = 'https://generativelanguage.googleapis.com';
  window.KestravaNative = Object.freeze({ getStatus: () => ({ origin: GEMINI_ORIGIN }) });
})();
