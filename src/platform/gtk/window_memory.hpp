#pragma once
// The window-state service on GTK: opens each window with the geometry it had when last seen
// and writes the file once moves and resizes have settled and when the loop ends. Runs on the
// UI thread only.
#include <gtk/gtk.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/window_state/window_state.hpp"

namespace kwenlo::gtk {

class WindowMemory {
 public:
  WindowMemory(window_state::Settings settings, std::filesystem::path file);
  ~WindowMemory();
  WindowMemory(const WindowMemory&) = delete;
  WindowMemory& operator=(const WindowMemory&) = delete;

  // Before the window is first shown: size, position (when it lies on a monitor now) and the
  // maximised state from the file, applied once the window is on screen.
  void restore(const std::string& label, GtkWindow* window);
  // After a configure or state change of a shown window: remember it, save once it settles.
  void observe(const std::string& label, GtkWindow* window);
  // Writes what is not yet written.
  void flush();

  const std::filesystem::path& file() const { return file_; }

 private:
  void schedule();
  // Takes the geometry of a shown window into the record; true when it changed.
  bool capture(const std::string& label, GtkWindow* window);

  window_state::Settings settings_;
  std::filesystem::path file_;
  window_state::SavedWindows windows_;
  // Windows that changed since the last save. Their widgets live as long as the shell.
  std::map<std::string, GtkWindow*, std::less<>> pending_;
  guint timer_ = 0;
};

}  // namespace kwenlo::gtk
