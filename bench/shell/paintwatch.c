/* Watches what the top-level window of a process shows on the screen.
 *   paintwatch <pid> <rrggbb> <timeout-ms>   waits until the window shows a pixel of the given
 *                                            colour; prints the wall-clock time (ms since the
 *                                            epoch) at which it was seen. Gives up with a message
 *                                            and status 1 when the time runs out or the process
 *                                            is gone.
 *   paintwatch gaps <pid> <x> <y>            until standard input closes, samples the pixel at
 *                                            (x, y) of the window, which the page changes on
 *                                            every frame; prints the longest time it went
 *                                            unchanged (ms) and the number of changes seen.
 *                                            Nothing reaches the screen while the window's
 *                                            main thread is busy, so that is its longest stall.
 *                                            Gives up with a message and status 1 when no window
 *                                            of the process appears within a minute.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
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

// What to say when the time runs out. The alarm ends the watch even while a request to the X
// server waits for ever, as one can when it comes during another client's server grab.
static char give_up_text[160];

static void on_alarm(int sig) {
  (void)sig;
  ssize_t r = write(2, give_up_text, strlen(give_up_text));
  (void)r;
  _exit(1);
}

// Arms the alarm; give_up_text must say why by then.
static void give_up_after(double ms) {
  signal(SIGALRM, on_alarm);
  alarm((unsigned)(ms / 1000) + 1);
}

// Whether the process still runs (a zombie counts as gone: it will never paint).
static int alive(long pid) {
  if (kill((pid_t)pid, 0) != 0 && errno == ESRCH) return 0;
  char path[64], state = 0;
  snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  // The state follows the command name, which may itself hold ") ".
  char buf[512];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  char* close = strrchr(buf, ')');
  if (close && close[1] == ' ') state = close[2];
  return state != 'Z' && state != 'X';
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
  snprintf(give_up_text, sizeof give_up_text,
           "paintwatch: process %ld showed no window within 60 s\n", pid);
  give_up_after(60000);
  while (!(w = find(d, pid))) {
    if (!alive(pid)) {
      fprintf(stderr, "paintwatch: process %ld ended before it showed a window\n", pid);
      return 1;
    }
    usleep(2000);
  }
  int x, y;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), px, py, &x, &y, &child);
  snprintf(give_up_text, sizeof give_up_text,
           "paintwatch: the display stopped answering for 30 s while watching process %ld\n", pid);
  unsigned long last = 0;
  double last_change = 0, longest = 0;
  long changes = 0;
  struct pollfd in = {0, POLLIN, 0};
  for (;;) {
    // One sample must not take long; a display that stopped answering ends the watch.
    give_up_after(30000);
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
  alarm(0);
  if (changes > 0 && now_ms() - last_change > longest) longest = now_ms() - last_change;
  printf("%.1f %ld\n", longest, changes - 1);
  return 0;
}

int main(int argc, char** argv) {
  XSetErrorHandler(ignore_errors);
  if (argc == 5 && strcmp(argv[1], "gaps") == 0) {
    snprintf(give_up_text, sizeof give_up_text, "paintwatch: the display did not answer in 60 s\n");
    give_up_after(60000);
    Display* d = XOpenDisplay(NULL);
    if (!d) {
      fprintf(stderr, "paintwatch: cannot open the display\n");
      return 2;
    }
    return gaps(d, atol(argv[2]), atoi(argv[3]), atoi(argv[4]));
  }
  if (argc != 4) {
    fprintf(stderr, "usage: paintwatch <pid> <rrggbb> <timeout-ms> | gaps <pid> <x> <y>\n");
    return 2;
  }
  long pid = atol(argv[1]);
  unsigned long want = strtoul(argv[2], NULL, 16);
  double deadline = now_ms() + atof(argv[3]);
  snprintf(give_up_text, sizeof give_up_text, "paintwatch: process %ld showed no #%06lx within %s ms\n",
           pid, want, argv[3]);
  give_up_after(atof(argv[3]));
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "paintwatch: cannot open the display\n");
    return 2;
  }
  while (now_ms() < deadline) {
    if (!alive(pid)) {
      fprintf(stderr, "paintwatch: process %ld ended before it showed #%06lx\n", pid, want);
      return 1;
    }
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
  fprintf(stderr, "paintwatch: process %ld showed no #%06lx within %s ms\n", pid, want, argv[3]);
  return 1;
}
