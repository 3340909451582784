/*
 * Pins the exact texts used when command arguments are described and refused. One parameterized
 * test checks how `describe_json_value` words each kind of JSON value under both null wordings. A
 * plain test checks each detail builder against fixed inputs. A second parameterized test builds a
 * `CommandCall` through `make_call`, reads one key with `command_arg` for one of four types via
 * `read_as_json`, and compares either the value as JSON or the full error text. The `ArgCase` rows
 * are split into four instantiations, one per `Kind`, that share a single test body.
 */
#include "platform/shell/command_args.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kwenlo::shell {
namespace {

// Only the command name and the arguments vary between cases; labels, origin and resolver are
// fixed, because the reads checked here use only the call's arguments, the key, the type and the
// null wording.
CommandCall make_call(std::string name, std::variant<Json, RawBytes> args) {
  return CommandCall{.name = std::move(name),
                     .window_label = "main",
                     .webview_label = "main",
                     .origin = Origin{},
                     .args = std::move(args),
                     .resolver = Resolver{}};
}

// One row of the description table: JSON text to parse, the wording for null, and the exact
// description expected.
struct DescribeCase {
  const char* json;  // JSON text of the value
  // The rows show this only changes the wording of null: `UnitValue` gives "unit value" and `Null`
  // gives "null", while `false` and `[1, 2]` read the same under `kNull`.
  NullWording wording;
  const char* description;
};

class DescribeJsonValue : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeJsonValue, WordsTheValueAsTheJsonReaderDoes) {
  const auto& c = GetParam();
  // Streaming the input JSON text labels a failing row, since the parameter struct itself prints
  // poorly.
  EXPECT_EQ(describe_json_value(Json::parse(c.json), c.wording), c.description) << c.json;
}

constexpr auto kUnit = NullWording::UnitValue;
constexpr auto kNull = NullWording::Null;

INSTANTIATE_TEST_SUITE_P(
    Values, DescribeJsonValue,
    ::testing::Values(
        DescribeCase{"5", kUnit, "integer `5`"}, DescribeCase{"-1", kUnit, "integer `-1`"},
        DescribeCase{"0", kUnit, "integer `0`"},
        DescribeCase{"18446744073709551615", kUnit, "integer `18446744073709551615`"},
        DescribeCase{"-9223372036854775808", kUnit, "integer `-9223372036854775808`"},
        // Beyond 64 bits the reader has only a floating-point number.
        DescribeCase{"18446744073709551616", kUnit, "floating point `18446744073709552000.0`"},
        DescribeCase{"-0.0", kUnit, "floating point `-0.0`"},
        DescribeCase{"123.456", kUnit, "floating point `123.456`"},
        DescribeCase{"1.5", kUnit, "floating point `1.5`"},
        DescribeCase{"0.1", kUnit, "floating point `0.1`"},
        DescribeCase{"3.0", kUnit, "floating point `3.0`"},
        DescribeCase{"1e2", kUnit, "floating point `100.0`"},
        DescribeCase{"1e20", kUnit, "floating point `100000000000000000000.0`"},
        DescribeCase{"1e-7", kUnit, "floating point `0.0000001`"},
        DescribeCase{"-2.5e-3", kUnit, "floating point `-0.0025`"},
        DescribeCase{"0.30000000000000004", kUnit, "floating point `0.30000000000000004`"},
        DescribeCase{"true", kUnit, "boolean `true`"},
        DescribeCase{"false", kNull, "boolean `false`"}, DescribeCase{"null", kUnit, "unit value"},
        DescribeCase{"null", kNull, "null"}, DescribeCase{R"("x")", kUnit, R"(string "x")"},
        DescribeCase{R"("")", kUnit, R"(string "")"},
        DescribeCase{R"("a\"b\\c'd")", kUnit, R"(string "a\"b\\c'd")"},
        DescribeCase{R"("t\tr\rn\n")", kUnit, R"(string "t\tr\rn\n")"},
        DescribeCase{R"("\u0000\u0001\u007f")", kUnit, R"(string "\0\u{1}\u{7f}")"},
        DescribeCase{R"("中文 é")", kUnit, R"(string "中文 é")"},
        DescribeCase{R"("a\u00a0b\u200bc")", kUnit, R"(string "a\u{a0}b\u{200b}c")"},
        DescribeCase{R"("e\u0301")", kUnit, R"(string "e\u{301}")"},
        DescribeCase{R"("😀")", kUnit, R"(string "😀")"}, DescribeCase{"[]", kUnit, "sequence"},
        DescribeCase{"[1, 2]", kNull, "sequence"}, DescribeCase{"{}", kUnit, "map"},
        DescribeCase{R"({"a": 1})", kUnit, "map"}));

// The largest finite double has 17 significant digits at exponent 308, so it prints as those 17
// digits plus 292 zeros. The smallest subnormal, 5e-324, prints as "0." then 323 zeros then 5, so
// no exponent form is ever used.
TEST(DescribeJsonValueExtremes, WritesEveryDigitWithoutExponent) {
  EXPECT_EQ(describe_json_value(Json::parse("1.7976931348623157e308"), kUnit),
            "floating point `17976931348623157" + std::string(292, '0') + ".0`");
  EXPECT_EQ(describe_json_value(Json::parse("5e-324"), kUnit),
            "floating point `0." + std::string(323, '0') + "5`");
}

// Each builder fills a fixed template. Invalid type and invalid value differ only in their first
// word. `invalid_args_text` wraps any detail with the key and command in backticks, and this is
// the outer form of every `CommandArg` error below.
TEST(ArgumentDetails, FillTheirTexts) {
  EXPECT_EQ(invalid_type_detail(Json(5), "a string", kUnit),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(invalid_value_detail(Json(-1), "u32", kUnit),
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(invalid_length_detail(7, "fewer elements in array"),
            "invalid length 7, expected fewer elements in array");
  EXPECT_EQ(missing_field_detail("tooltip"), "missing field `tooltip`");
  EXPECT_EQ(missing_key_detail("tray_show_window", "windowLabel"),
            "command tray_show_window missing required key windowLabel");
  EXPECT_EQ(bytes_payload_detail("activate_bundle", "checksum"),
            "command activate_bundle expected a value for key checksum but the IPC call used a "
            "bytes payload");
  EXPECT_EQ(invalid_args_text("url", "start_android_update_download", "detail"),
            "invalid args `url` for command `start_android_update_download`: detail");
}

// One argument read through `command_arg`: the call's arguments as JSON text (or raw bytes when
// absent), the type, the wording of null, and the outcome (a value as JSON, or the error).
enum class Kind { Text, OptionalText, I64, U32 };

// A single row serves for both outcomes. When `value` is set the read must succeed and equal it,
// and `error` is left as "" and ignored.
struct ArgCase {
  const char* name;
  // Without text the call carries the raw bytes {1, 2, 3} instead of JSON.
  std::optional<const char*> args;  // none: raw bytes
  const char* key;
  Kind kind;
  NullWording wording;
  std::optional<Json> value;  // success
  const char* error;          // failure, when no value
};

// Turns every typed read into `Result<Json>` so one comparison covers all four kinds. For an
// optional string an absent result becomes JSON null, so a missing key and an explicit null both
// compare as `Json(nullptr)`.
Result<Json> read_as_json(const CommandCall& call, const ArgCase& c) {
  auto to_json = [](auto result) -> Result<Json> {
    if (!result) return fail(result.error());
    // The compile-time branch is needed because only `optional<string>` wraps its value twice; the
    // other result types convert to `Json` directly.
    if constexpr (std::is_same_v<std::decay_t<decltype(*result)>, std::optional<std::string>>) {
      return *result ? Json(**result) : Json(nullptr);
    } else {
      return Json(*result);
    }
  };
  switch (c.kind) {
    case Kind::Text:
      return to_json(command_arg<std::string>(call, c.key, c.wording));
    case Kind::OptionalText:
      return to_json(command_arg<std::optional<std::string>>(call, c.key, c.wording));
    case Kind::I64:
      return to_json(command_arg<std::int64_t>(call, c.key, c.wording));
    case Kind::U32:
      return to_json(command_arg<std::uint32_t>(call, c.key, c.wording));
  }
  // Reached only for a value outside the four enumerators, and it keeps control from falling off
  // the end of the function.
  return fail("unknown kind");
}

class CommandArg : public ::testing::TestWithParam<ArgCase> {};

TEST_P(CommandArg, ReadsOrRefusesWithTheBridgesText) {
  const auto& c = GetParam();
  // Raw bytes are the default, replaced by the parsed JSON whenever the row gives argument text.
  std::variant<Json, RawBytes> args = RawBytes{1, 2, 3};
  if (c.args) args = Json::parse(*c.args);
  const CommandCall call = make_call(c.name, std::move(args));
  auto read = read_as_json(call, c);
  if (c.value) {
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, *c.value);
  } else {
    // On an unexpected success the value that was read is dumped to explain the failure.
    ASSERT_FALSE(read.has_value()) << read->dump();
    EXPECT_EQ(read.error(), c.error);
  }
}

// A string is returned untouched, including whitespace and the empty string. A missing key, a key
// in another letter case, an array of arguments or a bare string all report the same missing
// required key. So lookup is exact and only works in an object. Raw bytes get their own message,
// and null is worded by the row's `NullWording`.
INSTANTIATE_TEST_SUITE_P(
    Text, CommandArg,
    ::testing::Values(
        ArgCase{"tray_show_window", R"({"windowLabel": "main"})", "windowLabel", Kind::Text, kUnit,
                Json("main"), ""},
        ArgCase{"tray_show_window", R"({"windowLabel": "  a "})", "windowLabel", Kind::Text, kUnit,
                Json("  a "), ""},
        ArgCase{"tray_show_window", R"({"windowLabel": ""})", "windowLabel", Kind::Text, kUnit,
                Json(""), ""},
        ArgCase{"tray_show_window", "{}", "windowLabel", Kind::Text, kUnit, std::nullopt,
                "invalid args `windowLabel` for command `tray_show_window`: command "
                "tray_show_window missing required key windowLabel"},
        ArgCase{"tray_show_window", R"({"windowlabel": "main"})", "windowLabel", Kind::Text, kUnit,
                std::nullopt,
                "invalid args `windowLabel` for command `tray_show_window`: command "
                "tray_show_window missing required key windowLabel"},
        ArgCase{"tray_show_window", R"(["main"])", "windowLabel", Kind::Text, kUnit, std::nullopt,
                "invalid args `windowLabel` for command `tray_show_window`: command "
                "tray_show_window missing required key windowLabel"},
        ArgCase{"tray_show_window", R"("main")", "windowLabel", Kind::Text, kUnit, std::nullopt,
                "invalid args `windowLabel` for command `tray_show_window`: command "
                "tray_show_window missing required key windowLabel"},
        ArgCase{"tray_show_window", std::nullopt, "windowLabel", Kind::Text, kUnit, std::nullopt,
                "invalid args `windowLabel` for command `tray_show_window`: command "
                "tray_show_window expected a value for key windowLabel but the IPC call used a "
                "bytes payload"},
        ArgCase{"tray_show_window", R"({"windowLabel": null})", "windowLabel", Kind::Text, kUnit,
                std::nullopt,
                "invalid args `windowLabel` for command `tray_show_window`: invalid type: unit "
                "value, expected a string"},
        ArgCase{"activate_bundle", R"({"version": null})", "version", Kind::Text, kNull,
                std::nullopt,
                "invalid args `version` for command `activate_bundle`: invalid type: null, "
                "expected a string"},
        ArgCase{"activate_bundle", R"({"zipPath": 5})", "zipPath", Kind::Text, kNull, std::nullopt,
                "invalid args `zipPath` for command `activate_bundle`: invalid type: integer "
                "`5`, expected a string"},
        ArgCase{"start_android_update_download", R"({"url": [1]})", "url", Kind::Text, kUnit,
                std::nullopt,
                "invalid args `url` for command `start_android_update_download`: invalid type: "
                "sequence, expected a string"},
        ArgCase{"start_android_update_download", R"({"url": {"a": 1}})", "url", Kind::Text, kUnit,
                std::nullopt,
                "invalid args `url` for command `start_android_update_download`: invalid type: "
                "map, expected a string"},
        ArgCase{"start_android_update_download", R"({"url": true})", "url", Kind::Text, kUnit,
                std::nullopt,
                "invalid args `url` for command `start_android_update_download`: invalid type: "
                "boolean `true`, expected a string"}));

// An optional string reads an absent key or null as none and keeps the empty string as a value.
// Unlike the required read, non-object arguments such as `[1, 2]` also give none. A wrong type
// still fails, and raw bytes still fail.
INSTANTIATE_TEST_SUITE_P(
    OptionalText, CommandArg,
    ::testing::Values(
        ArgCase{"activate_bundle", "{}", "checksum", Kind::OptionalText, kNull, Json(nullptr), ""},
        ArgCase{"activate_bundle", R"({"checksum": null})", "checksum", Kind::OptionalText, kNull,
                Json(nullptr), ""},
        ArgCase{"activate_bundle", R"({"checksum": ""})", "checksum", Kind::OptionalText, kNull,
                Json(""), ""},
        ArgCase{"activate_bundle", R"([1, 2])", "checksum", Kind::OptionalText, kNull,
                Json(nullptr), ""},
        ArgCase{"activate_bundle", R"({"checksum": 12})", "checksum", Kind::OptionalText, kNull,
                std::nullopt,
                "invalid args `checksum` for command `activate_bundle`: invalid type: integer "
                "`12`, expected a string"},
        // Raw bytes hold no key, not even an optional one.
        ArgCase{"activate_bundle", std::nullopt, "checksum", Kind::OptionalText, kNull,
                std::nullopt,
                "invalid args `checksum` for command `activate_bundle`: command activate_bundle "
                "expected a value for key checksum but the IPC call used a bytes payload"}));

// The full i64 range reads through. 2^63 still parses as an integer, so the refusal says "invalid
// value". -2^63-1 fits no 64-bit integer, so it becomes the float `-9223372036854776000.0` and the
// refusal says "invalid type". Floats are refused even when whole, as with `7.0`, and the numeric
// string "7" is never converted.
INSTANTIATE_TEST_SUITE_P(
    I64, CommandArg,
    ::testing::Values(
        ArgCase{"install_android_update", R"({"downloadId": 7})", "downloadId", Kind::I64, kUnit,
                Json(7), ""},
        ArgCase{"install_android_update", R"({"downloadId": -7})", "downloadId", Kind::I64, kUnit,
                Json(-7), ""},
        ArgCase{"install_android_update", R"({"downloadId": 9223372036854775807})", "downloadId",
                Kind::I64, kUnit, Json(INT64_MAX), ""},
        ArgCase{"install_android_update", R"({"downloadId": -9223372036854775808})", "downloadId",
                Kind::I64, kUnit, Json(INT64_MIN), ""},
        ArgCase{"install_android_update", R"({"downloadId": 9223372036854775808})", "downloadId",
                Kind::I64, kUnit, std::nullopt,
                "invalid args `downloadId` for command `install_android_update`: invalid value: "
                "integer `9223372036854775808`, expected i64"},
        ArgCase{"install_android_update", R"({"downloadId": -9223372036854775809})", "downloadId",
                Kind::I64, kUnit, std::nullopt,
                "invalid args `downloadId` for command `install_android_update`: invalid type: "
                "floating point `-9223372036854776000.0`, expected i64"},
        ArgCase{"install_android_update", R"({"downloadId": 1.5})", "downloadId", Kind::I64, kUnit,
                std::nullopt,
                "invalid args `downloadId` for command `install_android_update`: invalid type: "
                "floating point `1.5`, expected i64"},
        ArgCase{"install_android_update", R"({"downloadId": 7.0})", "downloadId", Kind::I64, kUnit,
                std::nullopt,
                "invalid args `downloadId` for command `install_android_update`: invalid type: "
                "floating point `7.0`, expected i64"},
        ArgCase{"install_android_update", R"({"downloadId": "7"})", "downloadId", Kind::I64, kUnit,
                std::nullopt,
                "invalid args `downloadId` for command `install_android_update`: invalid type: "
                "string \"7\", expected i64"},
        ArgCase{"install_android_update", R"({"downloadId": null})", "downloadId", Kind::I64, kUnit,
                std::nullopt,
                "invalid args `downloadId` for command `install_android_update`: invalid type: "
                "unit value, expected i64"}));

// u32 accepts 0 through 4294967295. Integers outside that range, above or negative, are "invalid
// value". A whole float and a boolean are "invalid type".
INSTANTIATE_TEST_SUITE_P(
    U32, CommandArg,
    ::testing::Values(
        ArgCase{"c", R"({"n": 0})", "n", Kind::U32, kUnit, Json(0), ""},
        ArgCase{"c", R"({"n": 4294967295})", "n", Kind::U32, kUnit, Json(4294967295U), ""},
        ArgCase{"c", R"({"n": 4294967296})", "n", Kind::U32, kUnit, std::nullopt,
                "invalid args `n` for command `c`: invalid value: integer `4294967296`, expected "
                "u32"},
        ArgCase{"c", R"({"n": -1})", "n", Kind::U32, kUnit, std::nullopt,
                "invalid args `n` for command `c`: invalid value: integer `-1`, expected u32"},
        ArgCase{"c", R"({"n": 2.0})", "n", Kind::U32, kUnit, std::nullopt,
                "invalid args `n` for command `c`: invalid type: floating point `2.0`, expected "
                "u32"},
        ArgCase{"c", R"({"n": false})", "n", Kind::U32, kUnit, std::nullopt,
                "invalid args `n` for command `c`: invalid type: boolean `false`, expected u32"}));

}  // namespace
}  // namespace kwenlo::shell
