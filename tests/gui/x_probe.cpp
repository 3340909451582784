// A tiny X client for GUI tests, for what the stock tools cannot do:
//   x_probe close <window>      asks the window to close as a window manager does
//                               (a WM_DELETE_WINDOW client message);
//   x_probe icon-size <window>  prints the size of the first image of _NET_WM_ICON
//                               (xprop does not show icons this large);
//   x_probe maximize <window>, x_probe unmaximize <window>
//                               asks the window manager to change the window's maximised
//                               state, as a pager or the title bar's button does.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

int close_window(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return 0;
}

int icon_size(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status =
      XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 2, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data);
  std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  if (status != Success || count != 2) {
    std::printf("none\n");
    return 1;
  }
  const auto* values = reinterpret_cast<const long*>(data);  // format 32 comes as longs
  std::printf("%ld %ld\n", values[0], values[1]);
  return 0;
}

// A _NET_WM_STATE request to the root window: add (1) or remove (0) both maximised states.
int set_maximized(Display* display, Window window, bool maximized) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = maximized ? 1 : 0;
  event.xclient.data.l[1] =
      static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  event.xclient.data.l[2] =
      static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  event.xclient.data.l[3] = 2;  // from a pager: the user's own request
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(display, False);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: x_probe close|icon-size|maximize|unmaximize <window id>\n");
    return 2;
  }
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  const Window window = std::strtoul(argv[2], nullptr, 0);
  const std::string command = argv[1];
  if (command == "close") return close_window(display.get(), window);
  if (command == "icon-size") return icon_size(display.get(), window);
  if (command == "maximize") return set_maximized(display.get(), window, true);
  if (command == "unmaximize") return set_maximized(display.get(), window, false);
  std::fprintf(stderr, "unknown command %s\n", command.c_str());
  return 2;
}
