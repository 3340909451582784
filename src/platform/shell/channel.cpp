/*
 * Keeps, per webview, a queue of items for each page channel and hands them to the page through
 * take calls, while ChannelSender objects push into those queues from any thread. A sender holds
 * only a weak pointer to the hub plus the webview, page generation and id it was opened with, and
 * every push checks that the generation still matches, so senders of a forgotten page are refused.
 * Raw bytes are stored apart under a random token; the queue gets only {"b": token, "n": length},
 * and the page fetches the data once through take_bytes. All queue state sits under lock_, while
 * the wake-up callback runs under wake_lock_ alone.
 */
#include "platform/shell/channel.hpp"

#include <atomic>

#include "platform/shell/command_args.hpp"
#include "platform/shell/random_token.hpp"
#include "platform/shell/rule_texts.hpp"

namespace kwenlo::shell {
namespace {

// The sole member of the object by which the page names a channel among call arguments.
constexpr std::string_view kChannelKey = "kwenloChannel";

// About the bytes a JSON message holds (its texts, and a little per value), without writing it.
std::size_t weight_of(const Json& value) {
  // Strings count their length plus two for the quotes; every other value adds a flat 8 before its
  // members, e.g. {"m": "hi"} weighs 8 + 1 + (2 + 2) = 13.
  if (value.is_string()) return value.get_ref<const std::string&>().size() + 2;
  std::size_t total = 8;
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) total += key.size() + weight_of(member);
  } else if (value.is_array()) {
    for (const auto& member : value) total += weight_of(member);
  }
  return total;
}

// Sending end handed to services; its destructor closes, so dropping the last reference ends the
// stream just like an explicit close.
class ChannelSender final : public Channel {
 public:
  ChannelSender(std::weak_ptr<ChannelHub> hub, std::string webview, std::uint64_t generation,
                std::uint64_t id)
      : hub_(std::move(hub)), webview_(std::move(webview)), generation_(generation), id_(id) {}
  ~ChannelSender() override { close(); }

  bool send(Json message) override {
    return put(Json{{"m", std::move(message)}}, std::nullopt, false);
  }
  bool send_bytes(RawBytes bytes) override { return put(Json(), std::move(bytes), false); }
  void close() override {
    // exchange lets only the first close push the end item, even when several threads call close
    // at once.
    if (closed_.exchange(true)) return;
    // Pushes directly rather than through put, because put refuses once closed_ is set.
    if (auto hub = hub_.lock()) hub->push(webview_, generation_, id_, Json{{"e", true}}, {}, true);
  }
  bool is_open() const override {
    if (closed_) return false;
    auto hub = hub_.lock();
    // An empty message probes the page without queueing anything.
    return hub && hub->push(webview_, generation_, id_, Json(), std::nullopt, false);
  }
  std::size_t pending_bytes() const override {
    auto hub = hub_.lock();
    return hub ? hub->pending_bytes(webview_, generation_, id_) : 0;
  }

 private:
  // Refuses locally after close without touching the hub; the hub refuses too when the page
  // generation changed or the channel ended or was erased.
  bool put(Json item, std::optional<RawBytes> bytes, bool end) {
    if (closed_) return false;
    auto hub = hub_.lock();
    return hub && hub->push(webview_, generation_, id_, std::move(item), std::move(bytes), end);
  }

  std::weak_ptr<ChannelHub> hub_;
  std::string webview_;
  std::uint64_t generation_;
  std::uint64_t id_;
  std::atomic<bool> closed_ = false;
};

// A channel id as the page writes it: {"kwenloChannel": <unsigned integer>}.
std::optional<std::uint64_t> channel_id(const Json& value) {
  // Example: {"kwenloChannel": 7} gives 7; extra keys, a float, a string or -1 give nothing.
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  auto found = value.find(kChannelKey);
  if (found == value.end() || !found->is_number_integer()) return std::nullopt;
  // Integers stored signed are accepted only when non-negative, and only then read as unsigned.
  if (!found->is_number_unsigned() && found->get<std::int64_t>() < 0) return std::nullopt;
  return found->get<std::uint64_t>();
}

}  // namespace

void answer_channel_take(App&, CommandCall& call) {
  // Only a local page has channels; every other page is refused as for any command.
  if (!call.origin.local) {
    command_respond(call, fail(refusal_text(call.name)));
  } else if (call.channels) {
    call.channels->answer_take(call);
  } else {
    // Calls without a hub get an empty list, the same answer as a take with nothing waiting.
    command_respond(call, Json::array());
  }
}

Result<RawBytes> take_channel_bytes(ChannelHub& hub, const std::string& webview, bool local_frame,
                                    std::string_view token) {
  // Checked before the lookup, so a refused frame does not spend the token and the bytes stay
  // fetchable.
  if (!local_frame) return fail("no channel bytes reach this frame");
  auto bytes = hub.take_bytes(webview, token);
  if (!bytes) return fail("no channel bytes wait under this token");
  return std::move(*bytes);
}

Result<std::shared_ptr<Channel>> channel_arg(const CommandCall& call, std::string_view key) {
  // Errors come in this order: bytes payload, absent key, a value that is no channel, then no hub
  // on the call.
  auto found = find_command_arg(call, key);
  if (!found) return fail(invalid_args_text(key, call.name, found.error()));
  if (*found == nullptr) {
    return fail(invalid_args_text(key, call.name, missing_key_detail(call.name, key)));
  }
  auto id = channel_id(**found);
  if (!id) {
    return fail(invalid_args_text(
        key, call.name, invalid_type_detail(**found, "a channel", NullWording::UnitValue)));
  }
  if (!call.channels) {
    return fail(invalid_args_text(key, call.name, "no response channel reaches this caller"));
  }
  // Opening an id that already has a queue reuses it, so several senders for one id share one
  // stream.
  return call.channels->open(call.webview_label, *id);
}

std::shared_ptr<ChannelHub> ChannelHub::create(Wake wake) {
  return std::make_shared<ChannelHub>(std::move(wake));
}

std::shared_ptr<Channel> ChannelHub::open(const std::string& webview, std::uint64_t id) {
  std::lock_guard guard(lock_);
  auto page = pages_.find(webview);
  if (page == pages_.end()) {
    // A webview seen for the first time gets a fresh generation; since forget drops the page, the
    // next open after a new document starts a new generation that old senders do not match.
    page = pages_.emplace(webview, Page{.generation = next_generation_++, .channels = {}}).first;
  }
  page->second.channels.try_emplace(id);
  return std::make_shared<ChannelSender>(weak_from_this(), webview, page->second.generation, id);
}

bool ChannelHub::push(const std::string& webview, std::uint64_t generation, std::uint64_t id,
                      Json item, std::optional<RawBytes> bytes, bool end) {
  bool wake = false;
  {
    std::lock_guard guard(lock_);
    auto page = pages_.find(webview);
    // A stale generation means the sender belongs to a document the webview no longer shows.
    if (page == pages_.end() || page->second.generation != generation) return false;
    auto queue = page->second.channels.find(id);
    if (queue == page->second.channels.end() || queue->second.ended) return false;
    if (item.is_null() && !bytes) return true;  // a probe
    if (bytes) {
      const std::size_t length = bytes->size();
      std::string token = random_token();
      // The queue only ever sees token and length, e.g. 1000 bytes queue {"b": token, "n": 1000};
      // the data waits in bytes_ until take_bytes.
      item = Json{{"b", token}, {"n", length}};
      bytes_.emplace(std::move(token), Bytes{webview, generation, id, std::move(*bytes)});
    }
    // Bytes items are not weighed here; pending_bytes counts them from bytes_ instead, until the
    // page fetches them.
    if (!bytes) queue->second.message_bytes += weight_of(item);
    queue->second.items.push_back(std::move(item));
    queue->second.ended = end;
    // Only the first push since the last take wakes the page; later pushes just queue until a take
    // resets woken.
    wake = !queue->second.woken;
    queue->second.woken = true;
  }
  // The callback runs after lock_ is released, so it may call back into the hub, for example
  // take_for_wake, without blocking on the non-recursive mutex.
  if (wake) {
    std::lock_guard guard(wake_lock_);
    if (wake_) wake_(webview, id);
  }
  return true;
}

Json ChannelHub::take(const std::string& webview, std::uint64_t id) {
  Json items = Json::array();
  std::lock_guard guard(lock_);
  auto page = pages_.find(webview);
  if (page == pages_.end()) return items;
  auto queue = page->second.channels.find(id);
  if (queue == page->second.channels.end()) return items;
  // Items leave in push order and the counters reset, so the next push wakes the page again.
  for (auto& item : queue->second.items) items.push_back(std::move(item));
  queue->second.items.clear();
  queue->second.message_bytes = 0;
  queue->second.woken = false;
  // A closed channel that the page has emptied is gone; its id may be opened afresh.
  if (queue->second.ended) page->second.channels.erase(queue);
  return items;
}

Json ChannelHub::take_for_wake(const std::string& webview, std::uint64_t id,
                               std::size_t most_bytes) {
  Json items = Json::array();
  std::lock_guard guard(lock_);
  auto page = pages_.find(webview);
  if (page == pages_.end()) return items;
  auto queue = page->second.channels.find(id);
  // Nothing is taken when the messages weigh more than most_bytes, e.g. 13 waiting with most_bytes
  // 10.
  if (queue == page->second.channels.end() || queue->second.message_bytes > most_bytes) {
    return items;
  }
  for (const auto& item : queue->second.items) {
    // Any bytes item keeps the whole queue for the page's own take, so order is kept.
    if (item.contains("b")) return items;
  }
  for (auto& item : queue->second.items) items.push_back(std::move(item));
  queue->second.items.clear();
  // woken stays true, so further pushes do not wake the page until its take resets it.
  queue->second.message_bytes = 0;
  if (queue->second.ended) page->second.channels.erase(queue);
  return items;
}

void ChannelHub::answer_take(CommandCall& call) {
  auto id = command_arg<std::int64_t>(call, "channel");
  if (!id) {
    command_respond(call, fail(id.error()));
    return;
  }
  command_respond(call, take(call.webview_label, static_cast<std::uint64_t>(*id)));
}

std::optional<RawBytes> ChannelHub::take_bytes(const std::string& webview, std::string_view token) {
  std::lock_guard guard(lock_);
  auto found = bytes_.find(token);
  // Only the webview is compared, not the generation; forget removes a webview's bytes when its
  // document changes.
  if (found == bytes_.end() || found->second.webview != webview) return std::nullopt;
  // The entry is erased right after the move, so a second take with the same token finds nothing.
  RawBytes data = std::move(found->second.data);
  bytes_.erase(found);
  return data;
}

std::size_t ChannelHub::pending_bytes(const std::string& webview, std::uint64_t generation,
                                      std::uint64_t id) const {
  std::lock_guard guard(lock_);
  std::size_t total = 0;
  if (auto page = pages_.find(webview);
      page != pages_.end() && page->second.generation == generation) {
    if (auto queue = page->second.channels.find(id); queue != page->second.channels.end()) {
      total += queue->second.message_bytes;
    }
  }
  // Stored bytes count whether their token is still queued or already handed to the page, until
  // take_bytes removes them.
  for (const auto& [token, bytes] : bytes_) {
    if (bytes.channel == id && bytes.generation == generation && bytes.webview == webview) {
      total += bytes.data.size();
    }
  }
  return total;
}

void ChannelHub::detach() {
  std::lock_guard guard(wake_lock_);
  // Holding wake_lock_ makes detach wait for a wake-up already under way; afterwards push sees an
  // empty wake_ and skips the call.
  wake_ = nullptr;
}

void ChannelHub::forget(const std::string& webview) {
  std::lock_guard guard(lock_);
  // Erasing the page drops its generation too, so every sender opened for it is refused from now
  // on.
  pages_.erase(webview);
  std::erase_if(bytes_, [&](const auto& entry) { return entry.second.webview == webview; });
}

std::size_t ChannelHub::waiting_items(const std::string& webview) const {
  std::lock_guard guard(lock_);
  std::size_t count = 0;
  if (auto page = pages_.find(webview); page != pages_.end()) {
    for (const auto& [id, queue] : page->second.channels) count += queue.items.size();
  }
  // A bytes item still queued counts twice here: once as a queue item and once as a stored blob.
  for (const auto& [token, bytes] : bytes_) count += bytes.webview == webview ? 1 : 0;
  return count;
}

}  // namespace kwenlo::shell
