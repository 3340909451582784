#pragma once
// One HTTP request on the network runtime (libcurl): sent at once, its redirects followed only
// where a check admits the target, its head awaited, its body read in chunks, and cancellable at
// any stage. Callbacks run on the network thread; every public operation may be called from any
// thread.
//
// Nothing waits without end: a head that does not come within the request's timeout, and a
// server that stays silent for the I/O timeout while the head or a body read waits, end the
// request as timed out; a body cut off by the server (its connection closed before the end that
// its length or chunking announced, or its HTTP/2 stream reset) ends the read with an error.
// The body waits here only up to a bound; beyond it the transfer pauses and the connection's
// flow control holds the server back until the reader catches up.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/net_loop.hpp"
#include "platform/net/net_types.hpp"
#include "platform/net/response_head.hpp"
#include "platform/shell/result.hpp"

namespace kwenlo::net {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<Bytes> body;
  // Milliseconds until the response head must have arrived; none: only the I/O timeout.
  std::optional<std::uint32_t> timeout_ms;
  // Redirects followed; one more fails with "too many redirects". 0: the 3xx is the answer.
  unsigned max_redirections = 20;
  // Whether every header of the request stays with the first address's origin: a redirect to
  // another origin drops them all (otherwise only Authorization and Cookie).
  bool headers_to_first_origin_only = false;
};

struct HttpHead {
  unsigned status = 0;
  std::string status_text;
  std::string url;  // the final address, after redirects
  HeaderList headers;
  std::optional<std::int64_t> content_length;
};

// Admits a URL (empty) or gives the refusal text.
using UrlCheck = std::function<Result<void>(const std::string& url)>;

class HttpTransfer : public std::enable_shared_from_this<HttpTransfer> {
 public:
  using HeadCallback = std::function<void(Result<HttpHead>)>;
  // A chunk of the body; an empty chunk is the end.
  using ChunkCallback = std::function<void(Result<Bytes>)>;

  // Bytes of a body that may wait here for the next read (or one read's size, if larger).
  static constexpr std::size_t kBufferBytes = 2 * 1024 * 1024;

  // Starts sending. `redirect_check` is asked about each redirect target before it is
  // followed; a refusal ends the request with the check's text.
  static std::shared_ptr<HttpTransfer> start(NetLoop& loop, HttpRequest request,
                                             UrlCheck redirect_check);
  ~HttpTransfer();

  // Calls back once the head is there (at once when it already is), or with the failure.
  void head(HeadCallback callback);
  // Reads the next chunk of at most `max_bytes`: what has arrived, or, when nothing has, the
  // first bytes to arrive together with what comes right behind them, so that a fast body
  // travels in few large chunks while a slow one is handed on at once. One read at a time.
  void read(std::size_t max_bytes, ChunkCallback callback);
  // Stops the request at whatever stage it is in; pending callbacks answer "request
  // cancelled". Idempotent.
  void cancel();

  HttpTransfer(NetLoop& loop, HttpRequest request, UrlCheck check);

 private:
  struct Easy;
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* easy);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* easy);

  void send_current();
  void start_easy(const std::string& address, const std::string& proxy);
  void head_complete();
  Result<bool> follow_redirect();
  void on_done(CURLcode code, CurlEasy& easy);
  void finish_head(Result<HttpHead> head);
  void finish_read(Result<Bytes> chunk);
  void schedule_delivery();
  void deliver();
  Bytes take(std::size_t most);
  std::size_t available() const { return buffered_; }
  std::size_t bound() const { return std::max(kBufferBytes, read_max_); }
  void stop(const std::string& text);
  void arm_head_timeout();
  void watch_silence();

  NetLoop& loop_;
  HttpRequest request_;
  UrlCheck check_;
  std::shared_ptr<const Bytes> body_;
  std::uint64_t id_ = 0;  // the running transfer in the loop's multi; 0: none
  std::string current_url_;
  unsigned redirects_ = 0;
  bool redirecting_ = false;  // the current answer is a redirect about to be followed
  ResponseHead response_;
  std::optional<Result<HttpHead>> head_;
  std::vector<HeadCallback> head_waiters_;

  // Body bytes not yet read, in blocks of one read's size: each block is handed on whole, so
  // every byte is copied once on its way through.
  std::deque<Bytes> blocks_;
  std::size_t buffered_ = 0;
  bool paused_ = false;                 // curl holds the body back until the blocks have room
  bool ended_ = false;                  // the whole body has arrived
  std::optional<std::string> failure_;  // why the body stopped; told once the buffer is read
  ChunkCallback reader_;
  std::size_t read_max_ = 0;
  bool reading_ = false;
  bool delivery_soon_ = false;  // a delivery waits on the loop at default priority
  bool delivery_idle_ = false;  // ... at low priority

  GSource* head_timer_ = nullptr;
  GSource* silence_timer_ = nullptr;
  std::int64_t last_activity_ = 0;  // monotonic microseconds of the last byte from the server
};

}  // namespace kwenlo::net
