// The screen kept awake while a trip runs.

let wake = null;
let tripActive = false;  // what the application last reported

function holdingWakeLock() {
  return wake !== null && !wake.released;
}

// Repeated calls with true keep the one lock, and a lock granted after the trip has ended is given
// back at once, so the screen never stays awake for a trip that is not running.
async function setTripActive(active) {
  tripActive = Boolean(active);
  if (!tripActive) {
    const held = wake;
    wake = null;
    if (held) await held.release();
    return;
  }
  if (!navigator.wakeLock || document.visibilityState !== 'visible' || holdingWakeLock()) return;
  let lock;
  try {
    lock = await navigator.wakeLock.request('screen');
  } catch {
    status(systemText({
      windows: 'Keep the app open and prevent Windows sleep during trips.',
      linux: 'Keep the app open and prevent your computer from sleeping during trips.',
    }));
    return;
  }
  if (tripActive && !holdingWakeLock()) wake = lock;
  else await lock.release();
}
