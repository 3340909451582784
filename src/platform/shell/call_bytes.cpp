/*
 * Puts the bytes that marks in a parsed call's arguments stand for in place as binary JSON values,
 * and counts the bytes a webview's unanswered calls hold against a limit. A `Placer` owns the
 * parts that came beside the call and hands each one out at most once; base64 marks are decoded
 * where they stand. `BytesInFlight` and its `Hold`s share one atomic counter: a hold adds to it
 * when taken and subtracts when released or destroyed.
 */
#include "platform/shell/call_bytes.hpp"

#include <fmt/format.h>

#include "platform/text/base64.hpp"

namespace kwenlo::shell {
namespace {

constexpr const char* kMalformed = "malformed bridge message";

// The mark's value when `value` is a mark (an object whose one member is the mark), else null.
const Json* mark_of(const Json& value) {
  // An object with any member beside the mark is an ordinary value and is walked, not placed.
  if (!value.is_object() || value.size() != 1) return nullptr;
  const auto& members = value.get_ref<const Json::object_t&>();
  const auto& [key, held] = *members.begin();
  return key == kBytesMark ? &held : nullptr;
}

class Placer {
 public:
  explicit Placer(std::vector<RawBytes> parts) : parts_(std::move(parts)), used_(parts_.size()) {}

  // The bytes a mark stands for, or nothing when it names no part (or one already placed) or
  // holds no base64 text.
  Result<RawBytes> bytes_of(const Json& mark) {
    if (mark.is_number_unsigned()) {
      const auto index = mark.get<std::uint64_t>();
      // The used flags make a part named twice fail, since the first placement moved its bytes
      // out.
      if (index >= parts_.size() || used_[index]) return fail(kMalformed);
      used_[index] = true;
      return std::move(parts_[index]);
    }
    if (mark.is_string()) {
      auto decoded = text::base64_decode(mark.get_ref<const std::string&>());
      if (!decoded) return fail(kMalformed);
      return std::move(*decoded);
    }
    return fail(kMalformed);
  }

  // Every mark below `value`, in place. The reader bounded the nesting already.
  Result<void> place(Json& value) {
    if (value.is_array()) {
      for (Json& item : value.get_ref<Json::array_t&>()) {
        if (auto placed = place_or_walk(item); !placed) return placed;
      }
    } else if (value.is_object()) {
      for (auto& [key, item] : value.get_ref<Json::object_t&>()) {
        if (auto placed = place_or_walk(item); !placed) return placed;
      }
    }
    return {};
  }

 private:
  Result<void> place_or_walk(Json& value) {
    const Json* mark = mark_of(value);
    if (mark == nullptr) return place(value);
    auto bytes = bytes_of(*mark);
    if (!bytes) return fail(bytes.error());
    value = Json::binary(std::move(*bytes));
    return {};
  }

  std::vector<RawBytes> parts_;
  std::vector<bool> used_;
};

}  // namespace

bool may_hold_bytes_marks(std::string_view call_text) {
  return call_text.find(kBytesMark) != std::string_view::npos;
}

Result<void> place_call_bytes(std::variant<Json, RawBytes>& args, std::vector<RawBytes> parts) {
  auto* json = std::get_if<Json>(&args);
  if (json == nullptr) return {};
  Placer placer(std::move(parts));
  if (const Json* mark = mark_of(*json)) {
    auto bytes = placer.bytes_of(*mark);
    if (!bytes) return fail(bytes.error());
    // Arguments that are a mark as a whole become raw-bytes arguments instead of JSON.
    args = std::move(*bytes);
    return {};
  }
  return placer.place(*json);
}

BytesInFlight::Hold& BytesInFlight::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    // Exchanging the size with 0 leaves the moved-from hold releasing nothing when it is
    // destroyed.
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void BytesInFlight::Hold::release() {
  if (state_) state_->held.fetch_sub(size_);
  state_.reset();
  size_ = 0;
}

Result<BytesInFlight::Hold> BytesInFlight::hold(std::size_t size) {
  if (size > kMaxCallBytes) return fail(call_bytes_too_large_text(size));
  std::size_t held = state_->held.load();
  do {
    // The room left is the limit minus what is held, with the held count clamped to the limit so
    // the unsigned subtraction cannot wrap. For example, with a limit of 512, 500 held and a size
    // of 20, the room is 12, so 20 is refused.
    if (size > state_->limit - std::min(held, state_->limit)) {
      return fail(fmt::format(
          "the page's calls in flight hold {} bytes; {} more would pass the limit of {} bytes",
          held, size, state_->limit));
    }
  } while (!state_->held.compare_exchange_weak(held, held + size));
  Hold taken;
  taken.state_ = state_;
  taken.size_ = size;
  return taken;
}

}  // namespace kwenlo::shell
