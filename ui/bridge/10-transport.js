// The road to the Gemini API: one call with the key, and the failures it reports in plain words.

const GEMINI_ORIGIN = 'https://generativelanguage.googleapis.com';
const GEMINI_API = `${GEMINI_ORIGIN}/v1beta/`;
const QUOTA_WAIT_SECONDS = 30;
const REFERRER_RESTRICTED = 'This key only works from certain websites; use a key without a website restriction.';
const DAILY_QUOTA_USED = 'The daily quota of this model is used up; Google resets it at midnight Pacific time.';

// A failure to report: its text, the moment a new request is accepted (0: at once), the service's
// reason word, and the HTTP status of a refusal (0: none).
function failure(message, { retryAt = 0, reason = '', status: httpStatus = 0 } = {}) {
  return Object.assign(new Error(message), { retryAt, reason, status: httpStatus });
}

// One call of the API, its body parsed. Every call carries both headers, the listing's GET included.
async function request(path, call, body) {
  const response = await send(path, call, body);
  const data = await response.json().catch(() => ({}));
  if (response.ok) return data;
  throw serviceFailure(response, data, call.key);
}

async function send(path, call, body) {
  // Built apart from the call, so that only the call's own failures count as the network's.
  const outgoing = new Request(GEMINI_API + path, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'Content-Type': 'application/json', 'x-goog-api-key': call.key },
    body,
    signal: call.signal,
    referrerPolicy: 'no-referrer',
    credentials: 'omit',
  });
  let response;
  try {
    response = await fetch(outgoing);
  } catch (error) {
    // An unreachable service is a TypeError in every engine, each in its own words ("Failed to
    // fetch", "Load failed"); saying "Network error" lets the guide treat it as temporary.
    if (error?.name === 'TypeError') throw failure(`Network error: ${error.message}`);
    throw error;
  }
  return response;
}

// The details of a service error that say more than its status (google.rpc types).
function errorDetails(data, type) {
  const details = Array.isArray(data?.error?.details) ? data.error.details : [];
  return details.filter((detail) => String(detail?.['@type'] ?? '').endsWith(`google.rpc.${type}`));
}

// "HTTP <status>: <message>", the key masked, with a plain word where the service's own words
// leave the user guessing; a quota refusal carries the moment a new request is accepted.
function serviceFailure(response, data, key) {
  const serviceMessage = data?.error?.message;
  const message = typeof serviceMessage === 'string' && serviceMessage !== '' ? serviceMessage : response.statusText;
  const reason = errorDetails(data, 'ErrorInfo').map((info) => info.reason).find((r) => typeof r === 'string') ?? '';
  let text = `HTTP ${response.status}: ${message.split(key).join('[key]')}`;
  if (reason === 'API_KEY_HTTP_REFERRER_BLOCKED') text += ` ${REFERRER_RESTRICTED}`;
  if (response.status !== 429) return failure(text, { reason, status: response.status });
  if (dailyQuota(data)) text += ` ${DAILY_QUOTA_USED}`;
  return failure(text, { retryAt: quotaRetryAt(response, data), reason, status: response.status });
}

function dailyQuota(data) {
  return errorDetails(data, 'QuotaFailure')
    .flatMap((quota) => (Array.isArray(quota.violations) ? quota.violations : []))
    .some((violation) => /PerDay/i.test(String(violation?.quotaId ?? '')));
}

// A quota refusal asks for at least 30 s, or longer where the Retry-After header or the body's
// RetryInfo (a duration such as "47s" or "1.5s") says so. A header that is not a number of
// seconds (a date, for instance) counts as none; a page sees it only where the service exposes it.
function quotaRetryAt(response, data) {
  const header = Number(response.headers.get('Retry-After'));
  const delays = errorDetails(data, 'RetryInfo')
    .map((info) => /^(\d+(?:\.\d+)?)s$/.exec(String(info.retryDelay ?? '')))
    .map((match) => (match ? Number(match[1]) : 0));
  const seconds = Math.max(QUOTA_WAIT_SECONDS, Number.isFinite(header) ? header : 0, ...delays);
  return Date.now() + 1000 * seconds;
}

// An error event carries the body of a failed call; its code stands for the HTTP status.
function eventStatus(error) {
  const code = Number(error?.code) || 500;
  return { status: code, statusText: String(error?.status ?? ''), headers: new Headers() };
}
