// Photos: one still from the camera in a dialog, or a picture file chosen by the user.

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
      const data = pictureAsJPEG(video, video.videoWidth, video.videoHeight);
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
