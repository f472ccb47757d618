// Photos: one still from the camera in a dialog, or a picture file chosen by the user.

const PHOTO_LONGEST_SIDE = 900;
const PHOTO_QUALITY = 0.7;

function capture(video) {
  const scale = Math.min(1, PHOTO_LONGEST_SIDE / Math.max(video.videoWidth, video.videoHeight));
  const canvas = document.createElement('canvas');
  canvas.width = Math.round(video.videoWidth * scale);
  canvas.height = Math.round(video.videoHeight * scale);
  canvas.getContext('2d').drawImage(video, 0, 0, canvas.width, canvas.height);
  return canvas.toDataURL('image/jpeg', PHOTO_QUALITY);
}

async function takePhoto() {
  if (typeof navigator.mediaDevices?.getUserMedia !== 'function') {
    status('Camera unavailable. Use Choose photo to import a picture.');
    return;
  }
  let stream = null;
  try {
    stream = await navigator.mediaDevices.getUserMedia({ video: true, audio: false });
    const opened = openDialog('Take a photo', `
      <video id="desktop-camera" autoplay playsinline muted style="display:block;width:100%;max-height:420px;background:var(--navy);border-radius:8px"></video>
      <div class="controls" style="margin-top:14px">
        <button type="button" class="primary" id="desktop-capture">Save photo</button>
      </div>`);
    if (!opened) throw new Error('no dialog');
    const video = document.getElementById('desktop-camera');
    const live = stream;
    onDialogClose(() => stopTracks(live));
    video.srcObject = live;
    document.getElementById('desktop-capture').addEventListener('click', () => {
      if (!video.videoWidth) return;  // no frame yet
      const data = capture(video);
      stopTracks(live);
      modal().close();
      notify('onNativePhoto', { data, captured: true, timestamp: Date.now() });
    });
  } catch {
    stopTracks(stream);
    status('Camera unavailable or permission denied. Use Choose photo instead.');
  }
}

function choosePhoto() {
  document.getElementById('photo-input')?.click();
}
