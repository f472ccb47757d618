'use strict';
// The app's views and dialogs, shared by the accessibility audits, the WebKit parity test and the
// page benchmarks, so that a view or dialog added to the app is added to all of them in one place.

// Every view, each with the control a person reaches it by: in the sidebar or the footer, or on
// the view named `from`.
const VIEWS = [
  { name: 'home', control: '#sidebar [data-action=nav][data-value=home]' },
  { name: 'explore', control: '#sidebar [data-action=nav][data-value=explore]' },
  { name: 'guide', control: '#sidebar [data-action=nav][data-value=guide]' },
  { name: 'tours', control: '#sidebar [data-action=nav][data-value=tours]' },
  { name: 'builder', control: '#app .feature[data-value=builder]', from: 'home' },
  { name: 'curate', control: '#app .feature[data-value=curate]', from: 'home' },
  { name: 'family', control: '#app .feature[data-value=family]', from: 'home' },
  { name: 'passenger', control: '#app .feature[data-value=passenger]', from: 'home' },
  { name: 'packs', control: '#app .feature[data-value=packs]', from: 'home' },
  { name: 'memories', control: '#sidebar [data-action=nav][data-value=memories]' },
  { name: 'favorites', control: '#sidebar [data-action=nav][data-value=favorites]' },
  { name: 'profile', control: '#sidebar [data-action=nav][data-value=profile]' },
  { name: 'live', control: '#app [data-action=nav][data-value=live]', from: 'help' },
  { name: 'help', control: 'footer [data-action=nav][data-value=help]' },
];

const VIEW_NAMES = VIEWS.map((view) => view.name);

// Every dialog: the view it opens from, the control that opens it, and its title. `needs` names
// what the page must hold or offer for the control to be there (a record with user data, a
// camera, a connected service, a file to choose); `refusedBy`, what makes the control refuse to
// open it; `file`, the text chosen where another file than the one the page makes is needed.
const DIALOGS = [
  { name: 'place story', view: 'explore', control: '#app [data-action=place][data-value=p1]', title: 'Marina Bay waterfront' },
  { name: 'add a place', view: 'explore', control: '#app [data-action=manual-place]', title: 'Add your own place' },
  { name: 'live evidence', view: 'guide', control: '#app [data-action=sources]', title: 'Live evidence and source links' },
  { name: 'voice options', view: 'guide', control: '#app [data-action=voice-options]', title: 'Windows voice options' },
  { name: 'answer sources', view: 'guide', control: '#app [data-action=message-sources]', title: 'Sources for this answer',
    needs: 'an answer with sources' },
  // A tour that no trip holds: the trips of the tests' records run the Richmond sample.
  { name: 'delete a tour', view: 'tours', control: '#app [data-action=delete-plan]:not([data-value=sample-richmond])',
    title: 'Delete tour?' },
  { name: 'open a tour file', view: 'tours', control: '#app [data-action=import-tour]', title: 'Add this tour?', needs: 'a tour file' },
  { name: 'a tour file refused', view: 'tours', control: '#app [data-action=import-tour]', title: 'Tour not opened',
    needs: 'a tour file', file: 'not a tour' },
  { name: 'GPS stop setup', view: 'tours', control: '#app [data-action=gps-setup][data-value=sample-richmond]',
    title: 'GPS stop setup', refusedBy: 'a trip under way' },
  { name: 'save an observation', view: 'memories', control: '#app [data-action=note]', title: 'Save an observation' },
  { name: 'take a photo', view: 'memories', control: '#app [data-action=take-photo]', title: 'Take a photo', needs: 'a camera' },
  { name: 'remove a memory', view: 'memories', control: '#app [data-action=delete-memory]', title: 'Remove this saved item?',
    needs: 'a memory' },
  { name: 'remove a photo', view: 'memories', control: '#app [data-action=delete-photo]', title: 'Remove this saved item?',
    needs: 'a photo' },
  { name: 'connect Gemini', view: 'profile', control: '#app [data-action=connect-ai]', title: 'Connect Gemini for this session' },
  { name: 'clear this device', view: 'profile', control: '#app [data-action=reset]', title: 'Clear this device?' },
  { name: 'restore a backup', view: 'profile', control: '#app [data-action=restore]', title: 'Restore this backup?',
    needs: 'a backup file' },
  { name: 'models', view: 'profile', control: '#app [data-action=models]', title: 'Models returned by Google',
    needs: 'a connected service' },
];

// The dialogs that a page holding and offering `has` (a list of `needs`) opens, without those
// that something in `has` refuses.
const dialogsWith = (has) => DIALOGS.filter((dialog) => (!dialog.needs || has.includes(dialog.needs))
  && !has.includes(dialog.refusedBy));

module.exports = { VIEWS, VIEW_NAMES, DIALOGS, dialogsWith };
