// The window-state record: reading tolerates every defect of the file, writing replaces it
// whole, and a saved position is used only when the window would show on a monitor now.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs/fs.hpp"
#include "platform/window_state/window_state.hpp"
#include "support/temp_dir.hpp"

namespace kwenlo::window_state {
namespace {

constexpr std::uint32_t kThree = kSize | kPosition | kMaximized;

TEST(WindowStateFile, ReadsWhatItWrites) {
  SavedWindows windows{{"main", {900, 600, -40, 25, true}},
                       {"other", {std::nullopt, std::nullopt, 3, 4, std::nullopt}}};
  EXPECT_EQ(parse(format(windows)), windows);
}

TEST(WindowStateFile, DefectsAreDroppedNotFatal) {
  struct Case {
    const char* text;
    std::size_t windows;  // entries kept
  };
  const Case cases[] = {
      {"", 0},
      {"{not json", 0},
      {"[1,2]", 0},
      {"\"main\"", 0},
      {"{\"main\": 5}", 0},
      {"{\"main\": {\"width\": \"900\", \"height\": 600}}", 0},
      {"{\"main\": {\"width\": 900}}", 0},                    // half a size
      {"{\"main\": {\"x\": 1}}", 0},                          // half a position
      {"{\"main\": {\"width\": 0, \"height\": 600}}", 0},     // no area
      {"{\"main\": {\"width\": 9e99, \"height\": 600}}", 0},  // not an integer
      {"{\"main\": {\"x\": 99999999999, \"y\": 0}}", 0},      // far beyond any screen
      {"{\"main\": {\"maximized\": 1}}", 0},
      {"{\"main\": {\"width\": 900, \"height\": 600}, \"bad\": {\"x\": true, \"y\": 1}}", 1},
      {"{\"main\": {}}", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.text).size(), c.windows) << c.text;
  }
}

TEST(WindowStateFile, MissingOrCorruptFileLoadsEmptyAndIsReplacedWhole) {
  testing::TempDir dir;
  const auto file = dir.path() / "sub" / ".window-state.json";
  EXPECT_TRUE(load(file).empty());
  testing::write_file(file, "{\"main\": {\"width\": 9");
  EXPECT_TRUE(load(file).empty());

  SavedWindows windows{{"main", {1000, 700, 10, 20, false}}};
  ASSERT_TRUE(store(file, windows));
  EXPECT_EQ(load(file), windows);
  // Nothing but the file itself is left beside it (the temporary file was renamed).
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(file.parent_path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
}

TEST(WindowStateFile, StoreFailureIsReported) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "blocker", "a file where a folder should be");
  auto stored = store(dir.path() / "blocker" / ".window-state.json", {});
  ASSERT_FALSE(stored);
  EXPECT_NE(stored.error().find("os error"), std::string::npos) << stored.error();
}

TEST(WindowStateRecord, KeepsOnlyTheConfiguredKinds) {
  const Observed seen{{5, 6, 700, 500}, true};
  EXPECT_EQ(record(seen, kThree), (SavedWindow{700, 500, 5, 6, true}));
  EXPECT_EQ(record(seen, kSize), (SavedWindow{700, 500, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(record(seen, kPosition | kVisible),
            (SavedWindow{std::nullopt, std::nullopt, 5, 6, std::nullopt}));
}

TEST(WindowStatePlacement, PositionOnlyWhenTheWindowShowsOnAMonitor) {
  const std::vector<Rect> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Case {
    int x, y;
    bool kept;
  };
  const Case cases[] = {
      {100, 100, true},    {2500, 300, true},  // on the second monitor
      {-600, 40, true},                        // mostly off to the left, its right part shows
      {-653, 40, false},                       // only 47 pixels show
      {5000, 5000, false},                     // where a monitor used to be
      {1900, 1040, false},                     // a corner in the gap below the second monitor
  };
  for (const auto& c : cases) {
    auto place = placement({700, 500, c.x, c.y, false}, kThree, two);
    EXPECT_EQ(place.position.has_value(), c.kept) << c.x << "," << c.y;
    EXPECT_EQ(place.size, (std::pair{700, 500}));
  }
  // No monitors known: nothing is reachable.
  EXPECT_FALSE(placement({700, 500, 0, 0, false}, kThree, {}).position);
}

TEST(WindowStatePlacement, KindsOutsideTheSettingsAreNotApplied) {
  const std::vector<Rect> one{{0, 0, 1920, 1080}};
  const SavedWindow saved{700, 500, 10, 10, true};
  auto all = placement(saved, kThree, one);
  EXPECT_TRUE(all.size && all.position && all.maximize);
  auto size_only = placement(saved, kSize, one);
  EXPECT_TRUE(size_only.size && !size_only.position && !size_only.maximize);
}

TEST(WindowStateSettings, FromRegisteredSettings) {
  auto s = Settings::from_json(Json{{"stateFlags", 7}, {"filename", ".window-state.json"}});
  EXPECT_EQ(s.kinds, 7u);
  EXPECT_EQ(s.filename, ".window-state.json");
  auto defaults = Settings::from_json(Json{{"stateFlags", -1}, {"filename", ""}});
  EXPECT_EQ(defaults.kinds, 63u);
  EXPECT_EQ(defaults.filename, ".window-state.json");
}

}  // namespace
}  // namespace kwenlo::window_state
