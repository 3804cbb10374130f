/* What the end-to-end tests need of the X server with no window manager running:
 *   x11tool list         one line per top-level window: id, pid, mapped, width, height,
 *                        minimum width, minimum height, x, y, icon width, icon height,
 *                        title (tab-separated)
 *   x11tool close <id>   asks the window to close, as a window manager's close button does
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static long pid_of(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = NULL;
  long pid = 0;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                         &type, &format, &n, &after, &data) == Success && data && n == 1)
    pid = (long)*(unsigned long*)data;
  if (data) XFree(data);
  return pid;
}

// The first image of _NET_WM_ICON (width, height, then ARGB pixels); 0x0 when there is none.
static void icon_size(Display* d, Window w, long* iw, long* ih) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = NULL;
  *iw = *ih = 0;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), 0, 2, False, XA_CARDINAL,
                         &type, &format, &n, &after, &data) == Success && data && n == 2) {
    *iw = (long)((unsigned long*)data)[0];
    *ih = (long)((unsigned long*)data)[1];
  }
  if (data) XFree(data);
}

static void print_title(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 4096, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &after,
                         &data) == Success && data) {
    for (unsigned long i = 0; i < n; i++) putchar(data[i] == '\t' || data[i] == '\n' ? ' ' : data[i]);
    XFree(data);
  }
}

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "x11tool: cannot open display\n");
    return 2;
  }
  if (argc == 2 && strcmp(argv[1], "list") == 0) {
    Window root, parent, *kids = NULL;
    unsigned int n = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n);
    for (unsigned int i = 0; i < n; i++) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, kids[i], &a)) continue;
      long pid = pid_of(d, kids[i]);
      if (pid == 0) continue;
      XSizeHints hints;
      long supplied = 0;
      int minw = 0, minh = 0;
      if (XGetWMNormalHints(d, kids[i], &hints, &supplied) && (hints.flags & PMinSize)) {
        minw = hints.min_width;
        minh = hints.min_height;
      }
      int x = 0, y = 0;
      Window child;
      XTranslateCoordinates(d, kids[i], DefaultRootWindow(d), 0, 0, &x, &y, &child);
      long iw, ih;
      icon_size(d, kids[i], &iw, &ih);
      printf("%lu\t%ld\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%ld\t%ld\t", (unsigned long)kids[i], pid,
             a.map_state == IsViewable, a.width, a.height, minw, minh, x, y, iw, ih);
      print_title(d, kids[i]);
      putchar('\n');
    }
    if (kids) XFree(kids);
    return 0;
  }
  if (argc == 3 && strcmp(argv[1], "close") == 0) {
    Window w = (Window)strtoul(argv[2], NULL, 10);
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XSync(d, False);
    return 0;
  }
  fprintf(stderr, "usage: x11tool list | close <id>\n");
  return 2;
}
