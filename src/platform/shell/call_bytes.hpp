#pragma once
// Raw bytes among a page call's arguments. The page writes each byte value of its arguments as
//
//   {"kwenloBytes": N}         the N-th run of bytes carried beside the call text (the engine
//                              extension passes them in shared memory, never as text)
//   {"kwenloBytes": "base64"}  where the page has no way for bytes beside the call
//
// and arguments that are bytes as a whole as that object in place of the arguments' object.
// `place_call_bytes` puts the bytes where their marks stand, as binary JSON values (bytes as a
// whole become the call's raw-bytes arguments), so that the argument readers take them without
// any text in between.
//
// What a page can make the host hold is bounded twice: one call carries at most
// `kMaxCallBytes`, and the bytes of a webview's calls that are not answered yet at most
// `kMaxBytesInFlight` (`BytesInFlight`).
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/shell/call_bytes_limit.hpp"
#include "platform/shell/command.hpp"
#include "platform/shell/result.hpp"

namespace kwenlo::shell {

inline constexpr std::string_view kBytesMark = "kwenloBytes";
inline constexpr std::size_t kMaxBytesInFlight = std::size_t{512} << 20;

// Whether a call text may hold marks: the one test made of every call, so that calls without
// bytes cost no walk over their arguments.
bool may_hold_bytes_marks(std::string_view call_text);

// Puts `parts` and any base64 marks in place. Fails with "malformed bridge message" for a mark
// that names no part, names one twice, or holds text that is not base64.
Result<void> place_call_bytes(std::variant<Json, RawBytes>& args, std::vector<RawBytes> parts);

// The bytes that one webview's calls hold until they are answered, against a limit. Holds may
// be taken and given back from any thread.
class BytesInFlight {
  struct State {
    explicit State(std::size_t l) : limit(l) {}
    const std::size_t limit;
    std::atomic<std::size_t> held{0};
  };

 public:
  explicit BytesInFlight(std::size_t limit = kMaxBytesInFlight)
      : state_(std::make_shared<State>(limit)) {}

  // Gives its bytes back when it goes.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept
        : state_(std::move(other.state_)), size_(std::exchange(other.size_, 0)) {}
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(); }

   private:
    friend class BytesInFlight;
    void release();
    std::shared_ptr<State> state_;
    std::size_t size_ = 0;
  };

  // A hold of `size` more bytes, or the refusal text when the call alone or together with
  // those in flight passes its limit.
  Result<Hold> hold(std::size_t size);
  std::size_t held() const { return state_->held.load(); }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kwenlo::shell
