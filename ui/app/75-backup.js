// The full backup: one file with the whole record (pictures, pins and own places included) that
// this program, on this or another computer, reads back in place of the record it holds.

const BACKUP_FORMAT = 'kestrava-backup';
const BACKUP_VERSION = 1;
// At most 8 pictures of at most 900 px (a few hundred kB each as data URLs) plus texts: a real
// backup stays far below this, and a larger file would not fit in the page's storage anyway.
const BACKUP_MAX_BYTES = 32 * 1024 * 1024;
const BACKUP_REFUSED = 'This file is not a Kestrava backup that can be restored';

let pendingBackup = null;  // what readBackup made of the chosen file, waiting for the user's answer

function backupFileName(now = new Date()) {
  const two = (n) => String(n).padStart(2, '0');
  return `Kestrava_Backup_${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}.json`;
}

// The session's key lives in the connector only; the record never holds it.
function backupText() {
  return JSON.stringify({
    format: BACKUP_FORMAT, formatVersion: BACKUP_VERSION, madeAt: new Date().toISOString(), record: state,
  }, null, 1);
}

GENERAL_ACTIONS.backup = () => {
  download(backupFileName(), backupText());
  toast('Backup created with your photos and exact places. Keep the file private.');
};

// ---- Reading a backup file ----

// Answers { record, madeAt, whole } or { reason } saying why the text is not a backup to restore.
// The record goes through the same reading as the stored one at start.
function readBackup(text) {
  let backup;
  try {
    backup = JSON.parse(text);
  } catch {
    return { reason: text.trimStart().startsWith('{') && text.includes(`"${BACKUP_FORMAT}"`)
      ? 'it is cut short or damaged' : 'it is not a JSON file' };
  }
  if (!isRecord(backup) || backup.format !== BACKUP_FORMAT) {
    return { reason: isRecord(backup) && Object.hasOwn(backup, 'photoManifest') && Object.hasOwn(backup, 'exported_at')
      ? 'it is a text summary export, which leaves out photos and places'
      : 'it was not made with Back up everything' };
  }
  const version = backup.formatVersion;
  if (Number.isInteger(version) && version > BACKUP_VERSION) {
    return { reason: 'it was made by a later version of Kestrava; update Kestrava to restore it' };
  }
  if (version !== BACKUP_VERSION) return { reason: 'its format version is missing or unknown' };
  const madeAt = typeof backup.madeAt === 'string' ? new Date(backup.madeAt) : null;
  if (!madeAt || Number.isNaN(madeAt.getTime())) return { reason: 'the time it was made is missing or unreadable' };
  if (!isRecord(backup.record) || backup.record.version !== 1) return { reason: 'it holds no data that Kestrava can read' };
  const { record, whole } = shapedRecord(backup.record);
  return { record, madeAt, whole };
}

function notRestored(sentence) {
  openModal('Backup not restored', `<p>${escapeHTML(sentence)}</p><p>Nothing was changed.</p>`);
}

const refuseBackup = (reason) => notRestored(`${BACKUP_REFUSED}: ${reason}.`);

async function chooseBackup(input) {
  const file = input.files && input.files[0];
  if (!file) return;
  input.value = '';  // so that the same file can be chosen again
  if (file.size > BACKUP_MAX_BYTES) {
    refuseBackup('it is larger than 32 MB, more than any backup holds');
    return;
  }
  let text;
  try {
    text = await file.text();
  } catch {
    refuseBackup('it could not be read');
    return;
  }
  const read = text.trim() ? readBackup(text) : { reason: 'it is empty' };
  if (read.reason) {
    refuseBackup(read.reason);
    return;
  }
  pendingBackup = read;
  confirmRestore(read);
}

CHANGE_HANDLERS['backup-input'] = (input) => { chooseBackup(input); };

GENERAL_ACTIONS.restore = () => document.getElementById('backup-input').click();

// ---- Restoring ----

const counted = (count, one, many) => `${count} ${count === 1 ? one : many}`;

// "1 place of your own, 2 tours, 0 memories and 1 photo"
function holdings(record) {
  const counts = [
    counted(record.custom.length, 'place of your own', 'places of your own'), counted(record.plans.length, 'tour', 'tours'),
    counted(record.memories.length, 'memory', 'memories'), counted(record.photos.length, 'photo', 'photos'),
  ];
  return `${counts.slice(0, -1).join(', ')} and ${counts.at(-1)}`;
}

function confirmRestore({ record, madeAt, whole }) {
  const when = `${madeAt.toLocaleDateString()} at ${madeAt.toLocaleTimeString()}`;
  openModal('Restore this backup?', `<p>This backup was made on ${escapeHTML(when)}. It holds ${holdings(record)}.</p>`
    + (whole ? '' : '<p>Parts of the file could not be read; they will be left out.</p>')
    + `<p>Restoring replaces everything Kestrava keeps on this computer: now ${holdings(state)}, with your `
    + 'favorites, settings, conversation and log. Your current data is first kept aside on this computer, and '
    + 'the profile page lets you export it.</p>'
    + '<div class="dialog-actions"><button type="button" class="primary" data-action="confirm-restore">Restore</button>'
    + '<button type="button" class="secondary" data-action="close">Cancel</button></div>');
  document.getElementById('modal').addEventListener('close', () => { pendingBackup = null; }, { once: true });
}

// Keeps the record in memory as an unread copy, as a record that could not be read at start is
// kept. Answers false when storage cannot hold it; a record of nothing but the defaults needs none.
function keepCurrentRecord() {
  if (unreadText !== null && setAsideUnread() === false) return false;  // a text held back since start goes first
  const text = recordText();
  if (text === JSON.stringify(initial())) return true;
  unreadText = text;
  if (setAsideUnread() !== false) return true;
  unreadText = null;
  return false;
}

GENERAL_ACTIONS['confirm-restore'] = () => {
  const backup = pendingBackup;
  pendingBackup = null;
  if (!backup) return;
  if (!keepCurrentRecord()) {
    notRestored('There is no room in storage to keep your current data aside first. Export it or remove photos, then try again.');
    return;
  }
  leaveRecord('Backup restored.');
  const previous = state;
  state = backup.record;
  if (!persistOrUndo(() => { state = previous; })) {
    closeModal();
    render();
    toast('The backup was not restored: device storage is full or unavailable.');
    return;
  }
  closeModal();
  render();
  toast('Backup restored.');
};

// The data card's exports of the texts kept aside (a replaced record, or one unread at start).
function keptAsideCard() {
  let keys;
  try { keys = unreadKeys(); } catch { return ''; }
  if (!keys.length) return '';
  const number = (key) => Number(key.slice(UNREAD_KEY.length + 1)) || 1;  // "…:unread" is the first
  keys.sort((a, b) => number(a) - number(b));
  const buttons = keys.map((key, index) => `<button type="button" class="secondary" data-action="export-unread" `
    + `data-value="${escapeHTML(key)}">Export data kept aside${keys.length > 1 ? ` ${index + 1}` : ''}</button>`);
  return '<p class="notice">Data that a restored backup replaced, or that Kestrava could not read, is kept aside '
    + `unchanged on this computer until you clear local data.</p><div class="memory-actions">${buttons.join('')}</div>`;
}
