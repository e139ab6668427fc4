/*
** Start-up time of the wizard: from the exec of the program to its window
** being mapped, and to the window's first drawing (the welcome page's white
** panel reading white), as the median of several runs.
**
**   startup_time PROGRAM [RUNS]     (needs DISPLAY; see measure_startup.sh)
**
** The map is seen as a MapNotify on the root window (no window manager
** runs on the private server, so the wizard's window is a child of the
** root); the drawing by reading one pixel of the window in a tight loop.
*/
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

/* A pixel inside the welcome page's white panel (144, 0, 356 x 312), clear
** of the logo and the texts. */
const int kProbeX = 490, kProbeY = 300;

bool probe_is_white(Display *dpy, Window w) {
  XImage *img = XGetImage(dpy, w, kProbeX, kProbeY, 1, 1, AllPlanes, ZPixmap);
  if (!img)
    return false;
  unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return (p & 0xffffff) == 0xffffff;
}

int ignore_errors(Display *, XErrorEvent *) { return 0; }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: startup_time PROGRAM [RUNS]\n");
    return 2;
  }
  int runs = argc > 2 ? atoi(argv[2]) : 7;
  Display *dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    fprintf(stderr, "startup_time: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(dpy);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XSync(dpy, True);

  std::vector<double> mapped, drawn;
  for (int r = 0; r < runs; r++) {
    double t0 = now();
    pid_t pid = fork();
    if (pid == 0) {
      execl(argv[1], argv[1], (char *)nullptr);
      _exit(127);
    }
    Window w = 0;
    double t_map = 0, t_draw = 0;
    while (!w) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == MapNotify && ev.xmap.event == root) {
        w = ev.xmap.window;
        t_map = now();
      }
    }
    while (!probe_is_white(dpy, w)) {
      if (now() - t0 > 30) {
        fprintf(stderr, "startup_time: the window was never drawn\n");
        kill(pid, SIGKILL);
        return 1;
      }
      usleep(200);
    }
    t_draw = now();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    /* Drop the unmap and destroy events of this run. */
    XSync(dpy, True);
    mapped.push_back((t_map - t0) * 1000);
    drawn.push_back((t_draw - t0) * 1000);
    printf("run %d: mapped %.1f ms, drawn %.1f ms\n", r + 1, mapped.back(), drawn.back());
  }
  printf("median of %d runs: mapped %.1f ms, first drawn %.1f ms\n", runs, median(mapped),
         median(drawn));
  return 0;
}
