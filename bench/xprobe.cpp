// A small X client that watches a program from outside, on a private display:
//
//   qav-bench-x first-frame [--timeout SECONDS] -- PROGRAM [ARGS...]
//     starts PROGRAM and prints, in milliseconds from just before its start,
//     when its top-level window was mapped (map_ms), when anything was first
//     drawn into it (drawn_ms) and when the first frame holding the status
//     green (0x4CAF50, the spinner's colour in the launcher and in the
//     baselines) reached the screen (frame_ms); then the peak resident memory
//     so far (hwm_kb) and the CPU time it has used (cpu_ms), after which
//     PROGRAM is ended with SIGTERM. With --any-window the first top-level
//     of any process counts (for PROGRAMs such as strace or perf that start
//     the watched program themselves).
//   qav-bench-x wait-mapped PID [SECONDS]
//     waits until a top-level window of process PID is viewable.
//   qav-bench-x unmap PID
//     unmaps the top-level windows of PID, as a window manager does when it
//     minimises a window (the toolkit then takes it for iconified).
//
// The frame is seen through the DAMAGE extension on the root window, which
// reports drawing into every window below it, so no drawing can happen before
// the watch is in place and nothing in the watched program is changed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

long windowPid(Display* dpy, Window w) {
  static Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr && format == 32 && count == 1) {
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return pid;
}

std::vector<Window> toplevelsOf(Display* dpy, long pid, bool viewableOnly) {
  std::vector<Window> found;
  Window rootRet = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &rootRet, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(dpy, children[i], &attributes)) continue;
    if (attributes.override_redirect) continue;
    if (viewableOnly && attributes.map_state != IsViewable) continue;
    if (windowPid(dpy, children[i]) == pid) found.push_back(children[i]);
  }
  if (children) XFree(children);
  return found;
}

// Whether the window shows the status green: the inside of the spinner's
// ring (and of the other status icons) is drawn in exactly that colour.
struct Look {
  bool anything = false;  // more than one colour
  bool green = false;
};

Look lookAt(Display* dpy, Window w) {
  Look look;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(dpy, w, &attributes) || attributes.map_state != IsViewable) return look;
  XImage* image = XGetImage(dpy, w, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return look;
  const unsigned long first = XGetPixel(image, 0, 0);
  for (int y = 0; y < image->height && !look.green; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      if (pixel != first) look.anything = true;
      const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
      if (std::abs(r - 0x4C) <= 2 && std::abs(g - 0xAF) <= 2 && std::abs(b - 0x50) <= 2) {
        look.green = true;
        break;
      }
    }
  }
  XDestroyImage(image);
  return look;
}

long peakResidentKb(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
  }
  std::fclose(f);
  return kb;
}

// CPU time of every thread of a process so far, in milliseconds, from the
// scheduler's nanosecond counters.
double cpuMs(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double total = 0;
  if (DIR* dir = opendir(tasks.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      FILE* f = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r");
      if (!f) continue;
      unsigned long long ns = 0;
      if (std::fscanf(f, "%llu", &ns) == 1) total += ns / 1e6;
      std::fclose(f);
    }
    closedir(dir);
  }
  return total;
}

int firstFrame(int argc, char** argv) {
  double timeoutS = 20;
  bool anyPid = false;
  int i = 0;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
      timeoutS = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--any-window") == 0) {
      anyPid = true;
    } else if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "qav-bench-x first-frame: no program given\n");
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "qav-bench-x: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignoreErrors);
  int damageEvent = 0, damageError = 0;
  if (!XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
    std::fprintf(stderr, "qav-bench-x: the display has no DAMAGE extension\n");
    return 2;
  }
  const Window root = DefaultRootWindow(dpy);
  XDamageCreate(dpy, root, XDamageReportRawRectangles);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XSync(dpy, False);

  const double start = nowMs();
  const pid_t child = fork();
  if (child == 0) {
    ::close(ConnectionNumber(dpy));
    execv(argv[i], argv + i);
    _exit(127);
  }

  Window toplevel = 0;
  int toplevelX = 0, toplevelY = 0, toplevelW = 0, toplevelH = 0;
  double mapMs = -1, drawnMs = -1, frameMs = -1;
  const int fd = ConnectionNumber(dpy);
  while (frameMs < 0) {
    const double elapsed = nowMs() - start;
    if (elapsed > timeoutS * 1e3) break;
    if (XPending(dpy) == 0) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 50);
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) {
        std::fprintf(stderr, "qav-bench-x: %s ended before drawing a frame (status %d)\n", argv[i],
                     status);
        return 1;
      }
      continue;
    }
    XEvent event;
    XNextEvent(dpy, &event);
    const double at = nowMs() - start;
    if (event.type == MapNotify && toplevel == 0 && !event.xmap.override_redirect &&
        event.xmap.event == root && (anyPid || windowPid(dpy, event.xmap.window) == child)) {
      toplevel = event.xmap.window;
      mapMs = at;
      XWindowAttributes attributes{};
      XGetWindowAttributes(dpy, toplevel, &attributes);
      toplevelX = attributes.x;
      toplevelY = attributes.y;
      toplevelW = attributes.width;
      toplevelH = attributes.height;
    } else if (event.type == ConfigureNotify && event.xconfigure.window == toplevel) {
      toplevelX = event.xconfigure.x;
      toplevelY = event.xconfigure.y;
      toplevelW = event.xconfigure.width;
      toplevelH = event.xconfigure.height;
    } else if (event.type == damageEvent + XDamageNotify && toplevel != 0) {
      const auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
      const XRectangle& a = damage->area;
      const bool inside = a.x < toplevelX + toplevelW && a.x + a.width > toplevelX &&
                          a.y < toplevelY + toplevelH && a.y + a.height > toplevelY;
      if (!inside) continue;
      const Look look = lookAt(dpy, toplevel);
      if (look.anything && drawnMs < 0) drawnMs = at;
      if (look.green) frameMs = at;
    }
  }
  const long hwm = peakResidentKb(child);
  const double cpu = cpuMs(child);
  // A wrapper such as strace does not pass SIGTERM on: end the window's
  // owner itself.
  const long owner = toplevel != 0 ? windowPid(dpy, toplevel) : -1;
  if (owner > 0 && owner != child) ::kill(static_cast<pid_t>(owner), SIGTERM);
  ::kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  XCloseDisplay(dpy);
  if (frameMs < 0) {
    std::fprintf(stderr, "qav-bench-x: no frame of %s within %.0f s (map %.1f ms)\n", argv[i],
                 timeoutS, mapMs);
    return 1;
  }
  std::printf("map_ms=%.3f drawn_ms=%.3f frame_ms=%.3f hwm_kb=%ld cpu_ms=%.3f\n", mapMs, drawnMs,
              frameMs, hwm, cpu);
  return 0;
}

int waitMapped(long pid, double timeoutS) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 2;
  XSetErrorHandler(ignoreErrors);
  const double start = nowMs();
  while (nowMs() - start < timeoutS * 1e3) {
    if (!toplevelsOf(dpy, pid, true).empty()) {
      XCloseDisplay(dpy);
      return 0;
    }
    usleep(10000);
  }
  std::fprintf(stderr, "qav-bench-x: no window of process %ld within %.0f s\n", pid, timeoutS);
  XCloseDisplay(dpy);
  return 1;
}

int unmap(long pid) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 2;
  XSetErrorHandler(ignoreErrors);
  const auto windows = toplevelsOf(dpy, pid, true);
  for (Window w : windows) XUnmapWindow(dpy, w);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  if (windows.empty()) {
    std::fprintf(stderr, "qav-bench-x: process %ld shows no window\n", pid);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "first-frame") return firstFrame(argc - 2, argv + 2);
  if (command == "wait-mapped" && argc > 2) {
    return waitMapped(std::atol(argv[2]), argc > 3 ? std::atof(argv[3]) : 20);
  }
  if (command == "unmap" && argc > 2) return unmap(std::atol(argv[2]));
  std::fprintf(stderr,
               "usage: qav-bench-x first-frame [--timeout S] [--any-window] -- PROGRAM [ARGS...]\n"
               "       qav-bench-x wait-mapped PID [S]\n"
               "       qav-bench-x unmap PID\n");
  return 2;
}
