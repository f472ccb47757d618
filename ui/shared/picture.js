// What a kept picture is, from the camera or from a file: never larger than 900 px on its longer
// side (a smaller one is not enlarged), encoded as JPEG at quality 0.7. Drawing it again through a
// canvas also leaves the file's metadata (EXIF, camera location) behind.
const PICTURE_MAX_SIDE = 900;
const JPEG_QUALITY = 0.7;

function pictureAsJPEG(source, width, height) {
  const scale = Math.min(1, PICTURE_MAX_SIDE / Math.max(width, height));
  const canvas = document.createElement('canvas');
  canvas.width = Math.round(width * scale);
  canvas.height = Math.round(height * scale);
  canvas.getContext('2d').drawImage(source, 0, 0, canvas.width, canvas.height);
  return canvas.toDataURL('image/jpeg', JPEG_QUALITY);
}
