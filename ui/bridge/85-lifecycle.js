// The page going out of sight or away: what runs stops, and the key is forgotten on leaving.

document.addEventListener('visibilitychange', () => {
  if (document.visibilityState !== 'hidden') return;
  abortRequest();
  if (abortVoice()) status(VOICE_CANCELED);
  stopLocation();
  notify('onNativePause');
  if (tripActive) status('Trip paused while the app is hidden. Refresh location and resume in Trip controls.');
});

window.addEventListener('pagehide', () => {
  abortRequest();
  apiKey = '';
  abortVoice();
  stopLocation();
});
