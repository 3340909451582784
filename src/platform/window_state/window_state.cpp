/*
 * Reads and writes each window's saved geometry as JSON, and turns a saved entry into a placement
 * for a window that opens now. `parse` drops any entry that has a mistyped or out-of-range field,
 * or only one half of a size or position, while `format` writes back only the fields that are
 * present. `record` and `placement` both filter by the same kind bits. `placement` keeps a saved
 * position only when `reachable` finds enough of the window on some monitor.
 */
#include "platform/window_state/window_state.hpp"

#include <algorithm>
#include <limits>

#include "platform/fs/atomic_write.hpp"
#include "platform/fs/fs.hpp"

namespace kwenlo::window_state {
namespace {

// Coordinates and sizes well beyond any screen are refused as corrupt.
constexpr int kLimit = 1 << 20;
// A window counts as on a monitor when at least this much of it (or all of it, when smaller)
// shows there: enough of the title bar to grab it.
constexpr int kVisibleEdge = 48;

// An absent key returns nullopt and leaves `bad` untouched, so a missing field is allowed but a
// present wrong one drops the whole entry. The accepted range is [min, kLimit]; for example, a
// width of 0 against min 1 sets `bad`.
std::optional<int> int_field(const Json& entry, const char* key, int min, bool& bad) {
  auto found = entry.find(key);
  if (found == entry.end()) return std::nullopt;
  if (!found->is_number_integer()) {
    bad = true;
    return std::nullopt;
  }
  // The value is read as 64-bit so that it is range-checked before being narrowed to int.
  const auto value = found->get<std::int64_t>();
  if (value < min || value > kLimit) {
    bad = true;
    return std::nullopt;
  }
  return static_cast<int>(value);
}

}  // namespace

// Each field is taken only when valid and otherwise keeps its default, so malformed settings never
// fail. "stateFlags" must lie within 0..4294967295.
Settings Settings::from_json(const Json& settings) {
  Settings result;
  if (!settings.is_object()) return result;
  if (auto flags = settings.find("stateFlags");
      flags != settings.end() && flags->is_number_integer() && flags->get<std::int64_t>() >= 0 &&
      flags->get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    result.kinds = static_cast<std::uint32_t>(flags->get<std::int64_t>());
  }
  if (auto name = settings.find("filename");
      name != settings.end() && name->is_string() && !name->get<std::string>().empty()) {
    result.filename = name->get<std::string>();
  }
  return result;
}

SavedWindows parse(std::string_view text) {
  SavedWindows windows;
  // With exceptions off, malformed text yields a discarded value instead of throwing, so a corrupt
  // file gives an empty map.
  Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return windows;
  for (const auto& [label, entry] : root.items()) {
    if (!entry.is_object()) continue;
    bool bad = false;
    SavedWindow saved;
    saved.width = int_field(entry, "width", 1, bad);
    saved.height = int_field(entry, "height", 1, bad);
    saved.x = int_field(entry, "x", -kLimit, bad);
    saved.y = int_field(entry, "y", -kLimit, bad);
    if (auto max = entry.find("maximized"); max != entry.end()) {
      if (max->is_boolean()) {
        saved.maximized = max->get<bool>();
      } else {
        bad = true;
      }
    }
    // A size or position needs both of its halves.
    if (saved.width.has_value() != saved.height.has_value()) bad = true;
    if (saved.x.has_value() != saved.y.has_value()) bad = true;
    if (!bad) windows.emplace(label, saved);
  }
  return windows;
}

std::string format(const SavedWindows& windows) {
  Json root = Json::object();
  for (const auto& [label, saved] : windows) {
    Json entry = Json::object();
    if (saved.width) entry["width"] = *saved.width;
    if (saved.height) entry["height"] = *saved.height;
    if (saved.x) entry["x"] = *saved.x;
    if (saved.y) entry["y"] = *saved.y;
    if (saved.maximized) entry["maximized"] = *saved.maximized;
    root[label] = std::move(entry);
  }
  // Indents by 2 and replaces invalid UTF-8 in labels rather than throwing.
  return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

SavedWindows load(const std::filesystem::path& file) {
  auto text = fs::fs_read_text_file(file);
  if (!text) return {};
  return parse(*text);
}

Result<void> store(const std::filesystem::path& file, const SavedWindows& windows) {
  return fs::fs_replace_file(file, format(windows));
}

SavedWindow record(const Observed& observed, std::uint32_t kinds) {
  SavedWindow saved;
  // Size is stored only when both halves are positive; position is stored whatever its sign.
  if ((kinds & kSize) != 0 && observed.normal.width > 0 && observed.normal.height > 0) {
    saved.width = observed.normal.width;
    saved.height = observed.normal.height;
  }
  if ((kinds & kPosition) != 0) {
    saved.x = observed.normal.x;
    saved.y = observed.normal.y;
  }
  if ((kinds & kMaximized) != 0) saved.maximized = observed.maximized;
  return saved;
}

bool reachable(const Rect& window, std::span<const Rect> monitors) {
  // For example, a 30×200 window needs an overlap of 30 wide and 48 tall on a single monitor.
  const int need_w = std::min(kVisibleEdge, std::max(window.width, 1));
  const int need_h = std::min(kVisibleEdge, std::max(window.height, 1));
  return std::any_of(monitors.begin(), monitors.end(), [&](const Rect& m) {
    // The overlap is the intersection of the two rectangles; disjoint rectangles give a negative
    // extent, which fails the test.
    const long left = std::max<long>(window.x, m.x);
    const long right = std::min<long>(static_cast<long>(window.x) + window.width,
                                      static_cast<long>(m.x) + m.width);
    const long top = std::max<long>(window.y, m.y);
    const long bottom = std::min<long>(static_cast<long>(window.y) + window.height,
                                       static_cast<long>(m.y) + m.height);
    return right - left >= need_w && bottom - top >= need_h;
  });
}

Placement placement(const SavedWindow& saved, std::uint32_t kinds, std::span<const Rect> monitors) {
  Placement result;
  if ((kinds & kSize) != 0 && saved.width && saved.height) {
    result.size = std::pair{*saved.width, *saved.height};
  }
  if ((kinds & kPosition) != 0 && saved.x && saved.y) {
    // Without a saved size the window counts as 1×1, so only its top-left point must lie on a
    // monitor.
    const Rect window{*saved.x, *saved.y, result.size ? result.size->first : 1,
                      result.size ? result.size->second : 1};
    if (reachable(window, monitors)) result.position = std::pair{*saved.x, *saved.y};
  }
  // Stays false when the kind bit is unset or nothing was saved.
  if ((kinds & kMaximized) != 0 && saved.maximized) result.maximize = *saved.maximized;
  return result;
}

}  // namespace kwenlo::window_state
