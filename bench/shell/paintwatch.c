/* Waits until the top-level window of a process shows a pixel of the given colour and prints
 * the wall-clock time (ms since the epoch) at which it was seen.
 *   paintwatch <pid> <rrggbb> <timeout-ms>
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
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

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  XSetErrorHandler(ignore_errors);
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
