// The computer's location, watched for a trip.

let watch = null;  // the id of the running watch

function requestLocation() {
  if (!navigator.geolocation) {
    notify('onNativeLocation', 'Location is unavailable on this computer.');
    return;
  }
  if (watch !== null) navigator.geolocation.clearWatch(watch);
  watch = navigator.geolocation.watchPosition(
    (position) => notify('onNativeLocation', null, {
      lat: position.coords.latitude,
      lon: position.coords.longitude,
      accuracy: position.coords.accuracy,
      timestamp: position.timestamp,
    }),
    (error) => notify('onNativeLocation', locationFailure(error)),
    { enableHighAccuracy: true, maximumAge: 0, timeout: 15000 });
}

// A failed location report; on Linux it also says what to do there.
function locationFailure(error) {
  const text = `Location unavailable: ${error.message}`;
  if (SYSTEM !== 'linux') return text;
  const advice = error.code === error.PERMISSION_DENIED
    ? 'Allow Kestrava to use your location when it asks.'
    : "Turn on Location Services in your desktop's privacy settings, or install the location service (geoclue-2.0).";
  return `${text.replace(/\.?\s*$/, '')}. ${advice}`;
}

function stopLocation() {
  if (watch !== null && navigator.geolocation) navigator.geolocation.clearWatch(watch);
  watch = null;
}
