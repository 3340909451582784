#pragma once
// Response channels: a host service streams JSON messages and raw bytes to the page, in order,
// long after the call that opened the stream has been answered (HTTP bodies, WebSocket
// messages, progress, notification actions).
//
// The page makes a `Channel` and passes it among a call's arguments, where it reads as
// {"kwenloChannel": <id>}. The service turns that argument into the sending end with
// `channel_arg`. The page takes what is waiting with the shell's own command
// `kChannelTakeCommand`, which needs no grant; bytes reach it as an `ArrayBuffer`, never as
// JSON text: the take hands out a random token for them, and the backend gives the bytes behind
// it to a local frame of the same webview once (`take_channel_bytes`), through whatever the
// engine moves bytes with best (shared memory where it can, else the one-time address
// `kChannelBytesPath` and the token on the page's own origin).
//
// A channel lives as long as the page that made it: once the webview shows another document or
// is gone, every send fails and nothing more is kept for it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/app.hpp"
#include "platform/shell/command.hpp"
#include "platform/shell/result.hpp"

namespace kwenlo::shell {

inline constexpr std::string_view kChannelTakeCommand = "plugin:channel|take";
// Path prefix, on every local origin, of the one-time addresses that hand out bytes.
inline constexpr std::string_view kChannelBytesPath = "/.kwenlo-channel/";

// The sending end of one page channel. Every operation may be called from any thread.
class Channel {
 public:
  virtual ~Channel() = default;
  // Queues a message for the page. False when the channel is closed or its page is gone; the
  // message is then dropped.
  virtual bool send(Json message) = 0;
  // Queues bytes; the page receives them as one ArrayBuffer. False as for `send`.
  virtual bool send_bytes(RawBytes bytes) = 0;
  // Ends the stream: the page's `onclose` runs after everything sent before. Later sends fail.
  // Dropping the last reference to the channel closes it too.
  virtual void close() = 0;
  // False once closed or once the page is gone.
  virtual bool is_open() const = 0;
  // Bytes sent on this channel that the page has not read yet (0 once its page is gone): a
  // producer that outpaces the page pauses while this is high.
  virtual std::size_t pending_bytes() const = 0;
};

class ChannelHub;

// The rule for a channel's bytes: they go only to a frame with a local address, only in the
// webview whose page owns the channel, and only once. Anything else is refused with a text
// the page may see.
Result<RawBytes> take_channel_bytes(ChannelHub& hub, const std::string& webview, bool local_frame,
                                    std::string_view token);

// The shell's own command `kChannelTakeCommand`: answers what waits on the call's channel
// (an empty list when nothing reaches the caller). Backends register it with their router.
void answer_channel_take(App& app, CommandCall& call);

// Reads the argument `key` of the call as a page channel and opens its sending end. Errors are
// the usual "invalid args …" texts (a missing key, or a value that is no channel).
Result<std::shared_ptr<Channel>> channel_arg(const CommandCall& call, std::string_view key);

// The channels of every webview of one shell. Backends own one, hand it to every call
// (`CommandCall::channels`) and answer the take command and the bytes addresses with it.
class ChannelHub : public std::enable_shared_from_this<ChannelHub> {
 public:
  // Called, from the sending thread and with no lock held, when a channel has something waiting
  // and the page has not been told since its last take. The backend tells the page.
  using Wake = std::function<void(const std::string& webview, std::uint64_t channel)>;

  static std::shared_ptr<ChannelHub> create(Wake wake);

  // The sending end of channel `id` of the page now shown in `webview`.
  std::shared_ptr<Channel> open(const std::string& webview, std::uint64_t id);

  // The take command: everything waiting on the channel, in order, as a JSON array of items
  // {"m": message}, {"b": token, "n": length} or {"e": true} (closed). Empty when nothing waits
  // or the channel is unknown.
  Json take(const std::string& webview, std::uint64_t id);
  // Answers the take command of the call (arguments {"channel": id}).
  void answer_take(CommandCall& call);
  // For the backend's wake-up: what waits, taken as `take` does when it is only messages, and
  // small ones (at most `most_bytes` in all), so that it travels with the wake-up and the page
  // need not ask for it first; else an empty array and nothing taken (bytes always wait for
  // the page's take, which fetches them by token). Unlike `take` it leaves the page told: the
  // next push wakes it only after its own take, so a busy page still holds back what comes
  // next.
  Json take_for_wake(const std::string& webview, std::uint64_t id, std::size_t most_bytes);

  // The bytes behind a token handed out by `take`, once, and only to the same webview.
  std::optional<RawBytes> take_bytes(const std::string& webview, std::string_view token);

  // The webview shows a new document, or is gone: its channels close and their data goes.
  void forget(const std::string& webview);

  // The backend is going away: no more wake-ups; sends still queue until the hub is gone.
  void detach();

  // How many items and bytes wait in the webview's channels (for tests and diagnostics).
  std::size_t waiting_items(const std::string& webview) const;

  // Internal to the sending ends.
  std::size_t pending_bytes(const std::string& webview, std::uint64_t generation,
                            std::uint64_t id) const;
  bool push(const std::string& webview, std::uint64_t generation, std::uint64_t id, Json item,
            std::optional<RawBytes> bytes, bool end);

  explicit ChannelHub(Wake wake) : wake_(std::move(wake)) {}

 private:
  struct Queue {
    std::deque<Json> items;
    std::size_t message_bytes = 0;  // about what the JSON items hold, so that text counts too
    bool woken = false;             // the page has been told and has not taken since
    bool ended = false;
  };
  struct Page {
    std::uint64_t generation = 0;
    std::map<std::uint64_t, Queue> channels;
  };
  struct Bytes {
    std::string webview;
    std::uint64_t generation;
    std::uint64_t channel;
    RawBytes data;
  };

  std::mutex wake_lock_;  // held while waking, so that `detach` waits for a wake-up under way
  Wake wake_;
  mutable std::mutex lock_;
  std::uint64_t next_generation_ = 1;
  std::map<std::string, Page, std::less<>> pages_;
  std::map<std::string, Bytes, std::less<>> bytes_;
};

}  // namespace kwenlo::shell
