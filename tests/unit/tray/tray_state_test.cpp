/*
 * Tests how the sync_tray_state command's arguments become a TrayStatePayload.
 * read_tray_state_payload needs a JSON argument object with a "payload" key. The value there is
 * read either as an object with named keys or as an array of six values in record order, and
 * anything else is refused. Each refusal shown starts with the command and argument names and is
 * worded in fixed patterns such as "missing field", "invalid type" and "invalid length". The
 * key-order test calls parse_tray_state_object directly on an object's members.
 */
#include "lib/tray/tray_state.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kwenlo::app {
namespace {

// Builds a sync_tray_state call from the "main" window and webview with a default origin and
// resolver; only the arguments vary, as JSON or as raw bytes.
shell::CommandCall sync_call(std::variant<Json, shell::RawBytes> args) {
  return shell::CommandCall{.name = "sync_tray_state",
                            .window_label = "main",
                            .webview_label = "main",
                            .origin = shell::Origin{},
                            .args = std::move(args),
                            .resolver = shell::Resolver{}};
}

// Fields go in the order tooltip, status line, update label, show label, quit label, unread total,
// which is also the order the array form uses.
TrayStatePayload record(std::string tooltip, std::optional<std::string> status,
                        std::optional<std::string> update, std::string show, std::string quit,
                        std::uint32_t unread) {
  return TrayStatePayload{std::move(tooltip), std::move(status), std::move(update),
                          std::move(show),    std::move(quit),   unread};
}

// The payload as JSON text, and either the record read or the detail of the refusal.
struct PayloadCase {
  const char* payload;
  std::optional<TrayStatePayload> expected;
  // Checked only when expected is empty; the cases that succeed pass an empty detail.
  const char* detail;
};

class TrayStatePayloadReading : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(TrayStatePayloadReading, ReadsTheRecordOrNamesTheFault) {
  const auto& c = GetParam();
  // Parsed from text, as the page's arguments arrive.
  const Json args = Json::parse(std::string(R"({"payload": )") + c.payload + "}");
  auto read = read_tray_state_payload(sync_call(args));
  if (c.expected) {
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, *c.expected);
  } else {
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(),
              std::string("invalid args `payload` for command `sync_tray_state`: ") + c.detail);
  }
}

// Absent and null optional fields both read as no value while empty strings are kept, and
// 4294967295 is the largest unreadTotal accepted. Missing fields are named in record order
// (showLabel before quitLabel), whereas wrongly typed values are judged by key order.
INSTANTIATE_TEST_SUITE_P(
    ObjectForm, TrayStatePayloadReading,
    ::testing::Values(
        PayloadCase{R"({"tooltip": "A", "showLabel": "Show", "quitLabel": "Quit",
                        "unreadTotal": 3})",
                    record("A", std::nullopt, std::nullopt, "Show", "Quit", 3), ""},
        PayloadCase{R"({"tooltip": " A ", "statusLine": "me@x", "updateLabel": "",
                        "showLabel": "", "quitLabel": "退出", "unreadTotal": 4294967295})",
                    record(" A ", "me@x", "", "", "退出", 4294967295U), ""},
        PayloadCase{R"({"tooltip": "A", "statusLine": null, "updateLabel": null,
                        "showLabel": "S", "quitLabel": "Q", "unreadTotal": 0})",
                    record("A", std::nullopt, std::nullopt, "S", "Q", 0), ""},
        // Unknown members are skipped unseen; keys are compared with their case.
        PayloadCase{R"({"tooltip": "A", "showLabel": "S", "quitLabel": "Q", "unreadTotal": 1,
                        "windowLabel": 5, "Tooltip": null, "unreadtotal": "x"})",
                    record("A", std::nullopt, std::nullopt, "S", "Q", 1), ""},
        // The last of repeated keys counts.
        PayloadCase{R"({"tooltip": 5, "showLabel": "S", "quitLabel": "Q", "unreadTotal": 1,
                        "tooltip": "second"})",
                    record("second", std::nullopt, std::nullopt, "S", "Q", 1), ""},
        PayloadCase{R"({"tooltip": "A", "showLabel": "Show", "quitLabel": "Quit"})", std::nullopt,
                    "missing field `unreadTotal`"},
        PayloadCase{"{}", std::nullopt, "missing field `tooltip`"},
        PayloadCase{R"({"tooltip": "A", "unreadTotal": 1})", std::nullopt,
                    "missing field `showLabel`"},
        PayloadCase{R"({"tooltip": "A", "showLabel": "S", "unreadTotal": 1})", std::nullopt,
                    "missing field `quitLabel`"},
        // A wrongly typed member is reported before any missing one.
        PayloadCase{R"({"updateLabel": 1})", std::nullopt,
                    "invalid type: integer `1`, expected a string"},
        PayloadCase{R"({"tooltip": "A", "showLabel": "S", "quitLabel": "Q",
                        "unreadTotal": 4294967296})",
                    std::nullopt, "invalid value: integer `4294967296`, expected u32"},
        PayloadCase{R"({"tooltip": "A", "showLabel": "S", "quitLabel": "Q", "unreadTotal": -1})",
                    std::nullopt, "invalid value: integer `-1`, expected u32"},
        PayloadCase{R"({"tooltip": "A", "showLabel": "S", "quitLabel": "Q", "unreadTotal": 1.5})",
                    std::nullopt, "invalid type: floating point `1.5`, expected u32"},
        PayloadCase{R"({"tooltip": "A", "showLabel": "S", "quitLabel": "Q", "unreadTotal": "3"})",
                    std::nullopt, R"(invalid type: string "3", expected u32)"},
        PayloadCase{R"({"tooltip": null, "showLabel": "S", "quitLabel": "Q", "unreadTotal": 1})",
                    std::nullopt, "invalid type: unit value, expected a string"},
        PayloadCase{R"({"tooltip": "A", "statusLine": true, "showLabel": "S", "quitLabel": "Q",
                        "unreadTotal": 1})",
                    std::nullopt, "invalid type: boolean `true`, expected a string"},
        // quitLabel sorts first, so its fault is the one reported.
        PayloadCase{R"({"tooltip": "A", "showLabel": "S", "quitLabel": 5, "unreadTotal": "x"})",
                    std::nullopt, "invalid type: integer `5`, expected a string"}));

// The array form takes exactly six values in record order, with nulls standing for absent
// optionals. A short array is told that six are expected and a long one that fewer are, and a
// wrong element is reported even when the length is also wrong.
INSTANTIATE_TEST_SUITE_P(
    ArrayForm, TrayStatePayloadReading,
    ::testing::Values(
        PayloadCase{R"(["A", null, "Update", "Show", "Quit", 3])",
                    record("A", std::nullopt, "Update", "Show", "Quit", 3), ""},
        PayloadCase{R"(["A", "me", null, "Show", "Quit", 0])",
                    record("A", "me", std::nullopt, "Show", "Quit", 0), ""},
        PayloadCase{R"(["A", null, null, "Show", "Quit"])", std::nullopt,
                    "invalid length 5, expected struct TrayStatePayload with 6 elements"},
        PayloadCase{"[]", std::nullopt,
                    "invalid length 0, expected struct TrayStatePayload with 6 elements"},
        PayloadCase{R"(["A", null, null, "Show", "Quit", 3, "extra"])", std::nullopt,
                    "invalid length 7, expected fewer elements in array"},
        // Elements are read before the length is judged.
        PayloadCase{R"([5])", std::nullopt, "invalid type: integer `5`, expected a string"},
        PayloadCase{R"(["A", null, null, "Show", "Quit", -1, "extra"])", std::nullopt,
                    "invalid value: integer `-1`, expected u32"},
        PayloadCase{R"(["A", null, null, null, "Quit", 3])", std::nullopt,
                    "invalid type: unit value, expected a string"},
        PayloadCase{R"(["A", 1, null, "Show", "Quit", 3])", std::nullopt,
                    "invalid type: integer `1`, expected a string"}));

// Values that are neither object nor array are refused by their own kind, with null called a unit
// value.
INSTANTIATE_TEST_SUITE_P(
    OtherValues, TrayStatePayloadReading,
    ::testing::Values(PayloadCase{"null", std::nullopt,
                                  "invalid type: unit value, expected struct TrayStatePayload"},
                      PayloadCase{"true", std::nullopt,
                                  "invalid type: boolean `true`, expected struct TrayStatePayload"},
                      PayloadCase{"3", std::nullopt,
                                  "invalid type: integer `3`, expected struct TrayStatePayload"},
                      PayloadCase{
                          R"("A")", std::nullopt,
                          R"(invalid type: string "A", expected struct TrayStatePayload)"}));

TEST(TrayStatePayloadKeyOrder, EveryEarlierKeyInByteOrderIsReportedFirst) {
  // Known keys in byte order; each pair gets a wrong value so that the first must be named.
  const char* keys[] = {"quitLabel", "showLabel",   "statusLine",
                        "tooltip",   "unreadTotal", "updateLabel"};
  // Neighbouring known keys i and i+1 get an array and an object, and the error must mention a
  // sequence, that is, the array under the earlier key.
  for (std::size_t i = 0; i + 1 < std::size(keys); ++i) {
    Json members = Json::object();
    members[keys[i]] = Json::array();
    members[keys[i + 1]] = Json::object();
    // The second argument picks how a null is worded; UnitValue is the wording the other cases
    // show as "unit value".
    auto read = parse_tray_state_object(members.get_ref<const Json::object_t&>(),
                                        shell::NullWording::UnitValue);
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().find("sequence"), std::string::npos) << keys[i] << ": " << read.error();
  }
}

// A record placed at the top level, without the payload wrapper, is refused for lacking the key.
TEST(TrayStatePayloadArguments, TheRecordMustComeUnderPayload) {
  const Json top_level =
      Json::parse(R"({"tooltip": "A", "showLabel": "S", "quitLabel": "Q", "unreadTotal": 1})");
  auto read = read_tray_state_payload(sync_call(top_level));
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(),
            "invalid args `payload` for command `sync_tray_state`: command sync_tray_state missing "
            "required key payload");

  // Even bytes that spell an empty object are refused, for being bytes.
  auto bytes = read_tray_state_payload(sync_call(shell::RawBytes{'{', '}'}));
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error(),
            "invalid args `payload` for command `sync_tray_state`: command sync_tray_state "
            "expected a value for key payload but the IPC call used a bytes payload");
}

// With no state from the page, the tray uses a fixed tooltip, no optional lines, "Show" and
// "Quit", and an unread total of 0.
TEST(TrayStatePayloadDefaults, AreTheHostsOwnTexts) {
  EXPECT_EQ(default_tray_state(), record("Dovrin", std::nullopt, std::nullopt, "Show", "Quit", 0));
}

}  // namespace
}  // namespace kwenlo::app
