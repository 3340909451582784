#pragma once
// One HTTP request on the network runtime: sent at once, its redirects followed only where a
// check admits the target, its head awaited, its body read in chunks, and cancellable at any
// stage. Callbacks run on the network thread; every public operation may be called from any
// thread.
//
// A timeout, a cancel and a silent body are told at the time they happen, whatever libsoup is
// doing: over HTTP/2, libsoup 3.2 notices a cancel only when the next frame arrives on the
// shared connection, and a stream the server resets in mid-body leaves its read waiting.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/net_loop.hpp"
#include "platform/net/net_types.hpp"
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

  // Starts sending. `redirect_check` is asked about each redirect target before it is
  // followed; a refusal ends the request with the check's text.
  static std::shared_ptr<HttpTransfer> start(NetLoop& loop, HttpRequest request,
                                             UrlCheck redirect_check);
  ~HttpTransfer();

  // Calls back once the head is there (at once when it already is), or with the failure.
  void head(HeadCallback callback);
  // Reads the next chunk of at most `max_bytes`: waits for the first byte, then adds what has
  // already arrived, so that a body that comes faster than it is read travels in few large
  // chunks while a slow one is handed on as soon as it arrives. One read at a time.
  void read(std::size_t max_bytes, ChunkCallback callback);
  // Stops the request at whatever stage it is in; pending callbacks answer "request
  // cancelled". Idempotent.
  void cancel();

  HttpTransfer(NetLoop& loop, HttpRequest request, UrlCheck check);

 private:
  void send_current();
  void on_sent(SoupMessage* message, GObject* source, GAsyncResult* result);
  void on_read(GObject* source, GAsyncResult* result);
  void top_up(Bytes& chunk);
  void finish_head(Result<HttpHead> head);
  void finish_read(Result<Bytes> chunk);
  void end_body();
  Result<bool> follow_redirect();
  void arm_timeout();
  void arm_idle_timer();
  std::string failure_text(const GError* error) const;
  bool cut_short() const;

  NetLoop& loop_;
  HttpRequest request_;
  UrlCheck check_;
  gtk::GRef<GCancellable> cancellable_;
  gtk::GRef<SoupMessage> message_;
  gtk::GRef<GInputStream> stream_;
  GSource* timer_ = nullptr;
  GSource* idle_timer_ = nullptr;
  bool timed_out_ = false;
  unsigned redirects_ = 0;
  std::string current_url_;
  std::optional<Result<HttpHead>> head_;
  std::vector<HeadCallback> head_waiters_;
  ChunkCallback reader_;
  std::size_t read_max_ = 0;
  std::optional<std::string> deferred_failure_;  // met while topping up; told at the next read
  bool reading_ = false;
  bool ended_ = false;
  // The certificate faults met in the TLS handshake, for the failure's text.
  GTlsCertificateFlags tls_errors_ = GTlsCertificateFlags(0);
};

}  // namespace kwenlo::net
