// Fitting the picture into the screen container with its aspect ratio kept, and the pointer position
// normalised to the picture.

// {width, height} of the picture inside a container, in whole pixels.
export function fitPicture(pictureWidth, pictureHeight, containerWidth, containerHeight) {
  if (!(pictureWidth > 0 && pictureHeight > 0 && containerWidth > 0 && containerHeight > 0)) {
    return { width: Math.max(0, Math.floor(containerWidth)), height: Math.max(0, Math.floor(containerHeight)) };
  }
  const pictureRatio = pictureWidth / pictureHeight;
  if (containerWidth / containerHeight > pictureRatio) {
    return { width: Math.floor(containerHeight * pictureRatio), height: Math.floor(containerHeight) };
  }
  return { width: Math.floor(containerWidth), height: Math.floor(containerWidth / pictureRatio) };
}

// rect: {left, top, width, height} of the picture element. Outside it (or for an empty rect) nothing.
export function normalisedPosition(clientX, clientY, rect) {
  if (!rect || !(rect.width > 0) || !(rect.height > 0)) return null;
  const dx = clientX - rect.left;
  const dy = clientY - rect.top;
  if (dx < 0 || dy < 0 || dx > rect.width || dy > rect.height) return null;
  const clamp = (v) => Math.min(1, Math.max(0, v));
  return { x: clamp(dx / rect.width), y: clamp(dy / rect.height) };
}
