// Waits for a viewable top-level window with the given title and prints the wall-clock time it saw
// it, in nanoseconds, so that a launch's time to a titled window is read to the millisecond.
// Polling the window list every 20 ms (and starting a program to read it each time) would add a
// random delay of up to some 30 ms to every launch, as much as the differences measured. It
// follows the X server's events instead: windows created, mapped and renamed.
// Usage: desktop_wait_title TITLE [SECONDS]: writes "ready" once it watches, then the time; exits 1
// when no such window came within SECONDS (30).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool has_title(Display* display, Window window, const std::string& title) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
  static const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  static const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  bool same = false;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &items, &left, &data) ==
          Success &&
      data) {
    same = title == reinterpret_cast<const char*>(data);
    XFree(data);
  }
  return same;
}

void watch(Display* display, Window window) {
  XSelectInput(display, window, PropertyChangeMask | StructureNotifyMask);
}

// The top-level windows, each watched from now on; true when one of them has the title already.
bool watch_all(Display* display, Window root, const std::string& title) {
  Window unused_root = 0;
  Window unused_parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  bool found = false;
  if (XQueryTree(display, root, &unused_root, &unused_parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      watch(display, children[i]);
      found = found || has_title(display, children[i], title);
    }
    XFree(children);
  }
  return found;
}

int print_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: desktop_wait_title TITLE [SECONDS]\n");
    return 2;
  }
  const std::string title = argv[1];
  const auto limit = std::chrono::seconds(argc > 2 ? std::atoi(argv[2]) : 30);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "desktop_wait_title: no display\n");
    return 2;
  }
  // A window may go before its attributes are read.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  if (watch_all(display, root, title)) {
    std::fprintf(stderr, "desktop_wait_title: a window has the title already\n");
    return 2;
  }
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);

  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  while (true) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      Window window = 0;
      if (event.type == CreateNotify) {
        window = event.xcreatewindow.window;
        watch(display, window);
      } else if (event.type == MapNotify) {
        window = event.xmap.window;
      } else if (event.type == PropertyNotify) {
        window = event.xproperty.window;
      }
      if (window && has_title(display, window, title)) return print_now();
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 1;
    // A title set in the moment between a window's creation and the watch on it sends no event
    // here: the windows are looked at again whenever the server has been quiet for a while.
    if (poll(&connection, 1, static_cast<int>(std::min<long long>(left.count(), 200))) == 0 &&
        watch_all(display, root, title)) {
      return print_now();
    }
  }
}
