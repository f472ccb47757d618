/* Waits until an X window shows the drawn page: a band across the window holds eight colours or
   more (the empty window is one flat colour). Polls every 5 ms, so the time it returns is
   close to the moment of drawing; exits 1 after 60 s. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Read from the screen, not the window: the web view may draw into a child window of another
   depth, whose contents the window's own image leaves out. */
static int colours_in_band(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return 0;
  const Window root = DefaultRootWindow(display);
  int left, top;
  Window child;
  XTranslateCoordinates(display, window, root, 0, attributes.height / 2, &left, &top, &child);
  if (left < 0) left = 0;
  XImage* image = XGetImage(display, root, left, top, attributes.width, 8, AllPlanes, ZPixmap);
  if (!image) return 0;
  unsigned long seen[16];
  int count = 0;
  for (int y = 0; y < 8 && count < 16; y++) {
    for (int x = 0; x < attributes.width && count < 16; x += 3) {
      const unsigned long pixel = XGetPixel(image, x, y);
      int known = 0;
      for (int i = 0; i < count; i++) known |= seen[i] == pixel;
      if (!known) seen[count++] = pixel;
    }
  }
  XDestroyImage(image);
  return count;
}

static int ignore_errors(Display* display, XErrorEvent* event) {
  (void)display;
  (void)event;
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: wait-drawn WINDOW-ID\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) return 1;
  XSetErrorHandler(ignore_errors);
  const Window window = (Window)strtoul(argv[1], NULL, 0);
  const struct timespec pause = {0, 5 * 1000 * 1000};
  for (int round = 0; round < 12000; round++) {
    if (colours_in_band(display, window) >= 8) return 0;
    nanosleep(&pause, NULL);
  }
  return 1;
}
