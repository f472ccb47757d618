// The device connector: gives the guide application the Gemini API, speech, voice input, location,
// the screen wake lock, the camera, photo picking, downloads and outside links through the one
// global `KestravaNative`. Results that arrive later go to the application's window callbacks.
// Its parts are joined into one closure: nothing else leaves it, the key above all.

// Calls a page callback only when the application has defined it.
function notify(name, ...args) {
  const callback = window[name];
  if (typeof callback === 'function') callback(...args);
}

// The one path for texts meant for the user.
function status(text) {
  notify('onNativeVoiceStatus', text);
}

function modal() {
  return document.getElementById('modal');
}

// The page's one dialog belongs to the application, which gives it its title bar and hands the
// focus back when it closes; the connector passes the title and the body's markup. Answers
// whether the dialog is open.
function openDialog(title, body) {
  notify('onNativeDialog', title, body);
  return modal().open;
}

// Runs `cleanup` once when the shared dialog next closes, however it closes.
function onDialogClose(cleanup) {
  modal().addEventListener('close', cleanup, { once: true });
}

function stopTracks(stream) {
  stream?.getTracks().forEach((track) => track.stop());
}
