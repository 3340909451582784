#pragma once
// Window handles and window events as the application's hooks see them.
#include <string>

namespace kwenlo::shell {

// A window of the application, named by its label. Operations on it go through `App`.
struct WindowRef {
  std::string label;
  bool operator==(const WindowRef&) const = default;
};

enum class WindowEventKind {
  CloseRequested,
  Destroyed,
  Focused,
  Unfocused,
  Resized,
  Moved,
  ThemeChanged,
};

class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
  WindowEventKind kind() const { return kind_; }
  bool close_prevented() const { return close_prevented_; }
  // Keeps the window open although a close was requested.
  friend void window_prevent_close(WindowEvent& event) { event.close_prevented_ = true; }

 private:
  WindowEventKind kind_;
  bool close_prevented_ = false;
};

}  // namespace kwenlo::shell
