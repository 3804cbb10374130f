/* Watches what the top-level window of a process shows on the screen.
 *   paintwatch <pid> <rrggbb> <timeout-ms>   waits until the window shows a pixel of the given
 *                                            colour; prints the wall-clock time (ms since the
 *                                            epoch) at which it was seen
 *   paintwatch gaps <pid> <x> <y>            until standard input closes, samples the pixel at
 *                                            (x, y) of the window, which the page changes on
 *                                            every frame; prints the longest time it went
 *                                            unchanged (ms) and the number of changes seen.
 *                                            Nothing reaches the screen while the window's
 *                                            main thread is busy, so that is its longest stall.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0;
}

static Window find(Display* d, long pid) {
  Window root, parent, *kids = NULL, found = 0;
  unsigned int n = 0;
  XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n);
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  for (unsigned int i = 0; i < n && !found; i++) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    XWindowAttributes a;
    if (XGetWindowProperty(d, kids[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success && data && count == 1 &&
        (long)*(unsigned long*)data == pid && XGetWindowAttributes(d, kids[i], &a) &&
        a.map_state == IsViewable && a.width > 100)
      found = kids[i];
    if (data) XFree(data);
  }
  if (kids) XFree(kids);
  return found;
}

// A window can go away or change between two requests; such errors are not fatal here.
static int ignore_errors(Display* d, XErrorEvent* e) {
  (void)d; (void)e;
  return 0;
}

static int gaps(Display* d, long pid, int px, int py) {
  Window w = 0;
  while (!(w = find(d, pid))) usleep(2000);
  int x, y;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), px, py, &x, &y, &child);
  unsigned long last = 0;
  double last_change = 0, longest = 0;
  long changes = 0;
  struct pollfd in = {0, POLLIN, 0};
  for (;;) {
    XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    double t = now_ms();
    if (img) {
      unsigned long pixel = XGetPixel(img, 0, 0) & 0xffffff;
      XDestroyImage(img);
      if (changes == 0 || pixel != last) {
        if (changes > 0 && t - last_change > longest) longest = t - last_change;
        last = pixel;
        last_change = t;
        ++changes;
      }
    }
    // Standard input closing (or any input) ends the watch; otherwise this is the 1 ms pause.
    if (poll(&in, 1, 1) != 0) break;
  }
  // A stall still going on when the watch ends counts too.
  if (changes > 0 && now_ms() - last_change > longest) longest = now_ms() - last_change;
  printf("%.1f %ld\n", longest, changes - 1);
  return 0;
}

int main(int argc, char** argv) {
  XSetErrorHandler(ignore_errors);
  if (argc == 5 && strcmp(argv[1], "gaps") == 0) {
    Display* d = XOpenDisplay(NULL);
    if (!d) return 2;
    return gaps(d, atol(argv[2]), atoi(argv[3]), atoi(argv[4]));
  }
  if (argc != 4) return 2;
  long pid = atol(argv[1]);
  unsigned long want = strtoul(argv[2], NULL, 16);
  double deadline = now_ms() + atof(argv[3]);
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  while (now_ms() < deadline) {
    Window w = find(d, pid);
    if (w) {
      XWindowAttributes a;
      XGetWindowAttributes(d, w, &a);
      int x, y;
      Window child;
      XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
      // Read from the root window: the web view may draw into a child surface.
      XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, a.width, a.height, AllPlanes, ZPixmap);
      if (img) {
        for (int yy = 0; yy < a.height; yy += 1)
          for (int xx = 0; xx < a.width; xx += 1)
            if ((XGetPixel(img, xx, yy) & 0xffffff) == want) {
              printf("%.1f\n", now_ms());
              return 0;
            }
        XDestroyImage(img);
      }
    }
    usleep(2000);
  }
  return 1;
}
