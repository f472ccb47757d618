'use strict';
// The user's data (`state`), its storage, and the page variables that live beside it.

const KEY = 'kestrava-windows-v1';
const TRIP_KEY = KEY + ':trip';
const LOG_LIMIT = 60;
const STORAGE_FAILED = 'Device storage is full or unavailable. Export before closing.';

function initial() {
  return {
    version: 1,
    favorites: ['p1', 'p4'],
    plans: [
      { id: 'sample-richmond', title: 'Richmond waterfront discovery', stops: ['p1', 'p2', 'p3', 'p4'], duration: 45,
        mode: 'Walking', audience: 'Adults', interests: ['history', 'nature'], sample: true },
      { id: 'sample-delta', title: 'Delta places and stories', stops: ['p5', 'p6', 'p7', 'p8'], duration: 60,
        mode: 'Passenger', audience: 'Adults', interests: ['boats', 'history'], sample: true },
    ],
    memories: [],
    photos: [],
    installed: [],
    settings: { voice: false, search: false, large: false, family: false, age: '6–9', quiet: false },
    messages: [],
    custom: [],
    logs: [],
  };
}

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// A stored record of any other version, or one that does not parse, is set aside for the defaults;
// its text stays in storage until the next save replaces it.
function load() {
  let stored;
  try { stored = JSON.parse(localStorage.getItem(KEY)); } catch { stored = null; }
  if (!isRecord(stored) || stored.version !== 1) return initial();
  const record = Object.assign(initial(), stored);
  record.settings = { ...initial().settings, ...(isRecord(stored.settings) ? stored.settings : {}) };
  return record;
}

function persist() {
  try {
    localStorage.setItem(KEY, JSON.stringify(state));
    return true;
  } catch {
    toast(STORAGE_FAILED);
    return false;
  }
}

function log(text) {
  const entry = { at: new Date().toLocaleTimeString(), text };
  state.logs = [entry, ...(state.logs || [])].slice(0, LOG_LIMIT);
  persist();
}

function ids() {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return Date.now().toString(36) + Math.random().toString(36).slice(2);
}

// Losing the session entry only means the trip cannot be resumed after a reload, so a failed
// write is not worth a message.
function saveTripSession() {
  try {
    if (trip) localStorage.setItem(TRIP_KEY, JSON.stringify(trip));
    else localStorage.removeItem(TRIP_KEY);
  } catch { /* the trip goes on in memory */ }
}

// A restored trip is never running: it comes back paused (or complete) at a stop its plan still has.
function restoreTripSession() {
  try {
    const stored = JSON.parse(localStorage.getItem(TRIP_KEY));
    if (!isRecord(stored)) return null;
    const plan = state.plans.find((p) => p.id === stored.planId);
    const stops = plan && Array.isArray(plan.stops) ? plan.stops : [];
    const { index } = stored;
    if (!stops.length || !Number.isInteger(index) || index < 0 || index >= stops.length) return null;
    const restored = {
      ...stored,
      state: stored.state === 'Complete' ? 'Complete' : 'Paused',
      visited: Array.isArray(stored.visited) ? stored.visited.filter((id) => stops.includes(id)) : [],
      targetIndex: Number.isInteger(stored.targetIndex)
        ? Math.min(Math.max(stored.targetIndex, 0), stops.length - 1) : index,
      resumeNarration: stored.awaitingSpeech === true || stored.resumeNarration === true,
      awaitingSpeech: false,
      hits: 0,
      lastFix: 0,
    };
    currentPlace = stops[index];
    return restored;
  } catch {
    return null;
  }
}

let state = load();

// Page variables: fresh at every page load, never stored.
let page = 'home';
let filter = '';
let editing = null;
let currentPlace = 'p1';
let locationChosen = false;
let era = 'modern';
let trip = null;
let timer = null;
let offline = false;
let locationStatus = 'Demo location';
let liveCoords = null;
let gpsPlan = null;
let muted = false;
let speaking = false;
let chatVersion = 0;
let aiConfigured = false;
let aiVerified = false;
let aiBusy = false;
let aiPending = new Map();
let lastSources = [];
let requestDeadline = null;
let retryAt = 0;
let selectedModel = '';
let connectionIssue = '';
let lastFailedRequest = null;
let researchEvidence = 'Not checked this session';
let voiceStatusText = 'Microphone ready';

trip = restoreTripSession();
