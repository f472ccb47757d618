'use strict';
// Replies of the Gemini service in the shapes it really sends (its public API reference and
// replies seen from it): error bodies with their google.rpc details, a listing with today's model
// names, and the search suggestions that come with a grounded answer.

// An error body: { error: { code, message, status, details } }.
function serviceError(code, status, message, details) {
  const error = { code, message, status };
  if (details) error.details = details;
  return { error };
}

const RPC = 'type.googleapis.com/google.rpc.';

function retryInfo(retryDelay) {
  return { '@type': `${RPC}RetryInfo`, retryDelay };
}

function quotaFailure(quotaId, quotaValue) {
  return {
    '@type': `${RPC}QuotaFailure`,
    violations: [{
      quotaMetric: 'generativelanguage.googleapis.com/generate_content_free_tier_requests',
      quotaId,
      quotaDimensions: { location: 'global', model: 'gemini-2.5-flash' },
      quotaValue,
    }],
  };
}

function errorInfo(reason) {
  return { '@type': `${RPC}ErrorInfo`, reason, domain: 'googleapis.com', metadata: { service: 'generativelanguage.googleapis.com' } };
}

const HELP = { '@type': `${RPC}Help`, links: [{ description: 'Learn more about Gemini API quotas', url: 'https://ai.google.dev/gemini-api/docs/rate-limits' }] };

const ERRORS = {
  perMinute: serviceError(429, 'RESOURCE_EXHAUSTED',
    'You exceeded your current quota, please check your plan and billing details.\n* Quota exceeded for metric: '
    + 'generativelanguage.googleapis.com/generate_content_free_tier_requests, limit: 10, model: gemini-2.5-flash\nPlease retry in 47.2s.',
    [HELP, quotaFailure('GenerateRequestsPerMinutePerProjectPerModel-FreeTier', '10'), retryInfo('47s')]),
  shortWait: serviceError(429, 'RESOURCE_EXHAUSTED', 'Resource has been exhausted (e.g. check quota).', [retryInfo('1.5s')]),
  perDay: serviceError(429, 'RESOURCE_EXHAUSTED',
    'You exceeded your current quota, please check your plan and billing details.\n* Quota exceeded for metric: '
    + 'generativelanguage.googleapis.com/generate_content_free_tier_requests, limit: 20, model: gemini-2.5-flash\nPlease retry in 5h5m10.47s.',
    [HELP, quotaFailure('GenerateRequestsPerDayPerProjectPerModel-FreeTier', '20'), retryInfo('18310s')]),
  internal: serviceError(500, 'INTERNAL', 'An internal error has occurred. Please retry or report in https://developers.generativeai.google/guide/troubleshooting'),
  keyInvalid: serviceError(400, 'INVALID_ARGUMENT', 'API key not valid. Please pass a valid API key.', [errorInfo('API_KEY_INVALID')]),
  referrerBlocked: serviceError(403, 'PERMISSION_DENIED', 'Requests from referer <empty> are blocked.', [errorInfo('API_KEY_HTTP_REFERRER_BLOCKED')]),
};

// models.list as it answers today: text models beside speech, image, audio-dialog, live and
// embedding models, several of which also list generateContent.
const LISTING = {
  models: [
    ['gemini-2.5-flash', ['generateContent', 'countTokens', 'createCachedContent', 'batchGenerateContent']],
    ['gemini-2.5-flash-preview-tts', ['countTokens', 'generateContent']],
    ['gemini-2.5-pro', ['generateContent', 'countTokens', 'createCachedContent', 'batchGenerateContent']],
    ['gemini-2.5-flash-image', ['generateContent', 'countTokens', 'batchGenerateContent']],
    ['gemini-2.0-flash-preview-image-generation', ['generateContent', 'countTokens', 'batchGenerateContent']],
    ['gemini-2.5-flash-lite', ['generateContent', 'countTokens', 'createCachedContent', 'batchGenerateContent']],
    ['gemini-2.5-flash-native-audio-latest', ['countTokens', 'bidiGenerateContent']],
    ['gemini-2.5-flash-preview-native-audio-dialog', ['countTokens', 'generateContent', 'bidiGenerateContent']],
    ['gemini-live-2.5-flash-preview', ['bidiGenerateContent', 'generateContent']],
    ['gemini-2.0-flash-live-001', ['bidiGenerateContent', 'countTokens', 'generateContent']],
    ['gemini-embedding-001', ['embedContent', 'countTextTokens', 'countTokens', 'asyncBatchEmbedContent']],
    ['gemini-2.5-pro-preview-tts', ['countTokens', 'generateContent', 'batchGenerateContent']],
    ['gemini-3-pro-image-preview', ['generateContent', 'countTokens', 'batchGenerateContent']],
    ['gemini-2.0-flash', ['generateContent', 'countTokens', 'createCachedContent', 'batchGenerateContent']],
  ].map(([name, supportedGenerationMethods]) => ({ name: `models/${name}`, version: '001', displayName: name, supportedGenerationMethods })),
};
const TEXT_MODELS = ['gemini-2.5-flash', 'gemini-2.5-pro', 'gemini-2.5-flash-lite', 'gemini-2.0-flash'];

const CHIP = 'https://vertexaisearch.cloud.google.com/grounding-api-redirect/AUZIYQE8bridge-history';

// searchEntryPoint.renderedContent: a style sheet and a carousel of suggestion chips linking to
// Google Search. With `probe`, it also holds what must never run: a script and an onerror
// attribute, each of which would mark the embedding page if it ran.
function suggestions({ probe = false } = {}) {
  const traps = probe
    ? '<script>parent.__ran = (parent.__ran || []).concat("script")</script>\n'
      + '<img src="data:," alt="" onerror="parent.__ran = (parent.__ran || []).concat(\'onerror\')">\n'
    : '';
  return `<style>
.container { align-items: center; border-radius: 8px; display: flex; font-family: Google Sans, Roboto, sans-serif; font-size: 14px; line-height: 20px; padding: 8px 12px; }
.chip { display: inline-block; border: solid 1px; border-radius: 16px; min-width: 14px; padding: 5px 16px; text-align: center; user-select: none; margin: 0 8px; }
.carousel { overflow: auto; scrollbar-width: none; white-space: nowrap; margin-right: -12px; }
.headline { display: flex; margin-right: 4px; }
@media (prefers-color-scheme: light) {
  .container { background-color: #fafafa; box-shadow: 0 0 0 1px #0000000f; }
  .chip { background-color: #ffffff; border-color: #d2d2d2; color: #5e5e5e; text-decoration: none; }
}
@media (prefers-color-scheme: dark) {
  .container { background-color: #1f1f1f; box-shadow: 0 0 0 1px #ffffff26; }
  .chip { background-color: #2c2c2c; border-color: #3c4043; color: #fff; text-decoration: none; }
}
</style>
<div class="container">
  <div class="headline">
    <svg class="logo-light" width="18" height="18" viewBox="9 9 35 35" fill="none" xmlns="http://www.w3.org/2000/svg">
      <path fill-rule="evenodd" clip-rule="evenodd" d="M42.86 27c0-1.22-.11-2.4-.31-3.52H26.31v6.68h9.28a7.93 7.93 0 0 1-3.46 5.19v4.34h5.6c3.26-3 5.13-7.43 5.13-12.69z" fill="#4285F4"/>
    </svg>
  </div>
  <div class="carousel">
    <a class="chip" href="${CHIP}">bridge harbour opened</a>
    <a class="chip" href="${CHIP}-2">harbour bridge engineer</a>
  </div>
</div>
${traps}`;
}

// Runs in the page. The page readies a suggestions frame's links when the frame has loaded; a
// listener added after the page's own runs after it, so a frame listed in window.__loadedFrames is
// one the page has readied. A frame drawn from a height kept earlier fits before it loads.
function noteFrameLoads() {
  window.__loadedFrames = new WeakSet();
  document.addEventListener('load', (event) => window.__loadedFrames.add(event.target), true);
}

module.exports = { ERRORS, LISTING, TEXT_MODELS, CHIP, suggestions, serviceError, noteFrameLoads };
