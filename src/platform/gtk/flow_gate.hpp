#pragma once
// How far the host may read ahead of a webview's page process on the file answers of its
// schemes. The engine reads an answer's stream as fast as it yields and queues every piece for
// the page's process in the host's memory, however slowly that process takes them (see
// webkit_quirks.hpp); the gate is what holds the host's memory to a bound of its own instead of
// the size of the files asked for. A message to the page is answered only once the page's process
// has taken every piece sent before it: the gate lets the streams of one webview hand over at
// most `kAhead` bytes beyond the last such answer, and asks again as soon as one comes.
// UI thread only.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace kwenlo::gtk {

class FlowGate : public std::enable_shared_from_this<FlowGate> {
 public:
  static constexpr std::uint64_t kAhead = 8u << 20;

  // The gate of the webview, made with its first answer and kept with it; without a webview, a
  // gate that never holds back.
  static std::shared_ptr<FlowGate> of(WebKitWebView* view);

  explicit FlowGate(WebKitWebView* view);
  FlowGate(const FlowGate&) = delete;
  FlowGate& operator=(const FlowGate&) = delete;
  ~FlowGate();

  // Runs `read` now when the webview's streams are within their budget, else once an answer
  // of the page's process frees it, in the order asked.
  void when_open(std::function<void()> read);
  // `bytes` more were handed to the engine for this webview's page.
  void handed(std::uint64_t bytes);

 private:
  bool open() const { return handed_ - taken_ < kAhead; }
  void ask();
  void answered(std::uint64_t mark);

  GWeakRef view_;
  bool has_view_;
  std::uint64_t handed_ = 0;
  std::uint64_t taken_ = 0;  // what the page's process had taken by its last answer
  bool asking_ = false;
  std::deque<std::function<void()>> waiting_;
};

}  // namespace kwenlo::gtk
