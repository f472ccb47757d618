// The profile page (the Gemini key, experience settings, data controls) and the capabilities page.

const SETTING_SWITCHES = [
  ['voice', 'Read responses aloud', systemText({
    windows: 'Windows / WebView2 speech synthesis. Starting a trip enables spoken stop narration.',
    linux: 'Linux / WebKitGTK speech synthesis with your system\'s voices. Starting a trip enables spoken stop narration.',
  })],
  ['large', 'Larger text', 'Increase reading size across the interface.'],
  ['family', 'Family stories', 'Age-appropriate live answers and safe observation prompts.'],
  ['search', 'Use Google Search', 'Requests web research from Google. Availability depends on your model and project. '
    + 'Basic chat works with this off. Citations indicate returned web sources.'],
];

const CAPABILITIES = [
  ['Dashboard and navigation', 'Functional; responsive layouts implemented'],
  ['Tour creation, editing and curation', 'Functional local planner with sample data'],
  ['Trip movement and state log', 'Working schematic simulator; not navigation'],
  ['Guide and era switching', 'Gemini request connector; requires your configured API access'],
  ['Favorites, notes, memories and photos', 'Persistent in this browser; photo EXIF removed'],
  ['Location', systemText({
    windows: 'Foreground Windows location and saved stop arrival triggers; computer location may be too imprecise for arrivals',
    linux: 'Foreground location through GeoClue and saved stop arrival triggers; computer location may be too imprecise for arrivals',
  })],
  ['Tour packs', 'Local sample collection install/remove'],
  ['AI and web research', 'Basic Gemini chat uses model knowledge. Web research requires Search enabled and supported by your Google project; inspect returned citations'],
  ['Photoreal digital-human avatar', 'Not implemented; portrait remains a static illustration'],
  ['Login, accounts, cloud sync and fleet permissions', systemText({
    windows: 'Not implemented in this local Windows beta',
    linux: 'Not implemented in this local Linux beta',
  })],
  ['Companion joining, kiosk handoff and revocable public shares', 'Deferred; no pretend public links'],
  ...systemText({
    windows: [
      ['Windows application', 'Standalone Windows x64 executable with WebView2; local tours and memories, optional personal Gemini connection, device-dependent camera, speech and location'],
      ['Windows verification', 'Cross-compiled Windows x64 beta. Windows device testing, live Gemini, camera, microphone and location acceptance remain pending.'],
    ],
    linux: [
      ['Linux application', 'GTK window with WebKitGTK, installed as a Debian package; local tours and memories, optional personal Gemini connection, device-dependent camera, speech and location'],
      ['Linux verification', 'Debian 12 beta. Tested with WebKitGTK under a virtual display, with location through GeoClue from a simulated GPS; live Gemini, camera, microphone and speech acceptance on real devices remain pending.'],
    ],
  }),
];

function settingRow([key, label, description]) {
  return `<div class="toggle-row"><label for="setting-${key}">${label}<small>${description}</small></label>`
    + `<input type="checkbox" id="setting-${key}"${state.settings[key] ? ' checked' : ''}></div>`;
}

function aiSetupCard() {
  return '<section class="card"><h2>Set up live AI</h2>'
    + '<ol><li>Save your personal key with Connect Gemini.</li>'
    + '<li>Use Available models to confirm a generation-capable model.</li>'
    + '<li>Test connection once. Ordinary chat does not require Search.</li></ol>'
    + `<p>Selected model: <strong>${selectedModel ? escapeHTML(selectedModel) : 'Open Connect Gemini to view'}</strong></p>`
    + `<p class="notice" role="status">${escapeHTML(voiceStatusText)}</p>`
    + (aiBusy ? '<button type="button" class="secondary" data-action="cancel-ai">Cancel request</button>' : '')
    + `<p class="notice">${escapeHTML(connectionLabel())} · ${escapeHTML(researchLabel())}</p>`
    + '<div class="memory-actions">'
    + '<button type="button" class="secondary" data-action="get-api-key">Find / create Gemini key</button>'
    + '<button type="button" class="primary" data-action="connect-ai">Connect Gemini</button>'
    + '<button type="button" class="secondary" data-action="test-ai">Test connection</button>'
    + '<button type="button" class="secondary" data-action="models">Available models</button>'
    + '<button type="button" class="text" data-action="clear-ai">Remove key</button></div>'
    + '<p class="notice">Personal-key beta: your key is held in memory for this session only, never saved to disk or '
    + 'included in exports. Google quotas and any charges belong to your account. Questions and enabled location '
    + 'context go to Google.</p>'
    + '<h2 class="settings-heading">Experience settings</h2>'
    + '<button type="button" class="secondary" data-action="voice-options">Voice options and preview</button>'
    + SETTING_SWITCHES.map(settingRow).join('')
    + '<div class="toggle-row"><div class="toggle-label">Guide perspective<small>Switch between historical and '
    + 'contemporary interpretation.</small></div>'
    + '<button type="button" class="secondary" data-action="nav" data-value="guide">Choose</button></div></section>';
}

function dataCard() {
  return '<section class="card"><h2>Your data and device</h2>'
    + '<p>GPS narration and photos work separately from Gemini. GPS requires confirmed stop pins; keep the app open. '
    + 'While a trip runs, Kestrava requests a screen wake lock when supported. '
    + systemText({ windows: 'Keep Windows awake.', linux: 'Keep your computer awake.' })
    + ' Location precision depends on your computer.</p>'
    + '<p class="muted">No Kestrava cloud account, cloud sync or public feed is connected. Saved items are stored '
    + 'locally inside this app. Do not treat this beta as a vault for sensitive information.</p>'
    + '<div class="memory-actions">'
    + '<button type="button" class="primary" data-action="export">Export text summary</button>'
    + '<button type="button" class="secondary" data-action="backup" aria-describedby="backup-privacy">Back up everything</button>'
    + '<button type="button" class="secondary" data-action="restore">Restore from backup</button>'
    + '<button type="button" class="danger" data-action="reset">Clear local data + key</button></div>'
    + '<p class="notice" id="backup-privacy">Unlike the text summary, a backup holds everything, photos and exact '
    + 'places included: keep the file private.</p>'
    + keptAsideCard()
    + '<p class="notice">A spoken question is recorded in memory only, sent to Google Gemini with your key to be '
    + 'answered, and never stored by Kestrava. Stop pins and your typed '
    + 'questions/answers stay locally; do not enter sensitive personal information. '
    + systemText({ windows: 'Windows/browser speech services', linux: 'Your system\'s speech services' })
    + ' and Google process the content needed for their features. Text summary excludes photos and exact coordinates '
    + 'and is not a restorable full backup.</p></section>';
}

function profile() {
  return head('Make Kestrava yours', 'Control your experience and the information kept on this device.')
    + `<div class="two-col profile-columns">${aiSetupCard()}${dataCard()}</div>`;
}
VIEWS.profile = profile;

// Only the four switches of the profile page; other settings are not booleans.
CHANGE_HANDLERS['setting-'] = (element, key) => {
  if (!SETTING_SWITCHES.some(([name]) => name === key)) return;
  state.settings[key] = element.checked;
  if (key === 'search') researchEvidence = 'Search enabled · not checked this session';
  if (key === 'voice' && !element.checked) {
    stopSpeech();
    finishWaitingNarration();  // a GPS trip moves on to its next target
  }
  persist();
  render();
};

SERVICE_ACTIONS['connect-ai'] = () => {
  const configureAI = nativeOperation('configureAI');
  if (configureAI) configureAI();
  else toast('Restart Kestrava to configure Gemini.');
};
SERVICE_ACTIONS['clear-ai'] = () => {
  cancelAI('Key removed.');
  nativeCall('clearAI');
};
// The page shows nothing of the outcome; a refusal by the host stays silent.
SERVICE_ACTIONS['get-api-key'] = () => {
  Promise.resolve(nativeCall('openAPIKeys')).catch(() => {});
};

function help() {
  const rows = CAPABILITIES.map(([capability, status]) => `<tr><td>${capability}</td><td>${status}</td></tr>`).join('');
  return head('Capabilities and setup', systemText({
    windows: 'Windows personal beta 0.1.0. Setup, saved tours, foreground GPS and optional Gemini.',
    linux: 'Linux personal beta 0.1.0. Setup, saved tours, foreground GPS and optional Gemini.',
  }))
    + '<section class="card"><table class="support-table"><thead><tr><th>Capability</th><th>Current prototype</th></tr></thead>'
    + `<tbody>${rows}</tbody></table>`
    + '<p class="notice"><a href="THIRD_PARTY_NOTICES.txt" target="_blank" rel="noopener">Third-party software notices</a></p></section>'
    + '<section class="card review-path"><h2>Try this review path</h2>'
    + '<p class="muted">Home → Curate My Trip → create a 30-minute family tour → reorder a stop → start playback → ask a '
    + 'guide question → switch era → save an answer → end the trip → open Memories → add a photo → reload and confirm '
    + 'your items remain.</p>'
    + '<div class="memory-actions">'
    + '<button type="button" class="primary gold" data-action="nav" data-value="home">Open dashboard</button>'
    + '<button type="button" class="secondary" data-action="nav" data-value="live">Review trip controls</button></div></section>';
}
VIEWS.help = help;
