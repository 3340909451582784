#pragma once
// Window-state memory: which geometry each window had when it was last seen, kept in one JSON
// file keyed by window label, and how a saved geometry is applied to a window that opens on
// the monitors there are now. Only the kinds the service was configured with are stored.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell/result.hpp"

namespace kwenlo::window_state {

// Kinds are bits of one value.
enum Kind : std::uint32_t {
  kSize = 1,
  kPosition = 2,
  kMaximized = 4,
  kVisible = 8,
  kDecorations = 16,
  kFullscreen = 32,
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

// What is stored of one window. Size and position are the window's normal (not maximised)
// geometry, so a restored maximised window still un-maximises to where it was.
struct SavedWindow {
  std::optional<int> width;
  std::optional<int> height;
  std::optional<int> x;
  std::optional<int> y;
  std::optional<bool> maximized;
  bool operator==(const SavedWindow&) const = default;
};

using SavedWindows = std::map<std::string, SavedWindow, std::less<>>;

// The service's settings as registered: "stateFlags" and "filename".
struct Settings {
  std::uint32_t kinds = kSize | kPosition | kMaximized | kVisible | kDecorations | kFullscreen;
  std::string filename = ".window-state.json";
  static Settings from_json(const Json& settings);
};

// A window as the shell sees it now: its normal geometry and whether it is maximised.
struct Observed {
  Rect normal;
  bool maximized = false;
};

// Reads the file's text. Anything that is not a JSON object of windows yields no windows; a
// window entry with a field of the wrong type or out of range is dropped alone.
SavedWindows parse(std::string_view text);
std::string format(const SavedWindows& windows);

// Reading never fails: a missing, unreadable or corrupt file is an empty record (the next
// save replaces it). Writing replaces the file atomically.
SavedWindows load(const std::filesystem::path& file);
Result<void> store(const std::filesystem::path& file, const SavedWindows& windows);

// The record of a window as observed, restricted to the kinds.
SavedWindow record(const Observed& observed, std::uint32_t kinds);

// How to open a window from its saved record on these monitors.
struct Placement {
  std::optional<std::pair<int, int>> size;
  std::optional<std::pair<int, int>> position;  // none: placed as configured
  bool maximize = false;
};
Placement placement(const SavedWindow& saved, std::uint32_t kinds, std::span<const Rect> monitors);

// Whether enough of the window lies on one of the monitors to grab and move it back.
bool reachable(const Rect& window, std::span<const Rect> monitors);

}  // namespace kwenlo::window_state
