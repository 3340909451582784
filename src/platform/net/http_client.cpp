#include "platform/net/http_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "platform/net/tls_failure.hpp"

namespace kwenlo::net {
namespace {

// libsoup's flags for HTTP addresses, typed for GLib's parser.
constexpr auto kUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

using gtk::GCharPtr;
using gtk::GErrorPtr;
using gtk::GRef;

// What libsoup's asynchronous calls carry back: the transfer only weakly, so that one that was
// answered early (a timeout, a cancel) is freed at once rather than when libsoup lets go.
using Weak = std::weak_ptr<HttpTransfer>;

bool is_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool same_origin(GUri* a, GUri* b) {
  auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
  return text(g_uri_get_scheme(a)) == text(g_uri_get_scheme(b)) &&
         text(g_uri_get_host(a)) == text(g_uri_get_host(b)) &&
         g_uri_get_port(a) == g_uri_get_port(b);
}

HeaderList response_headers(SoupMessage* message) {
  HeaderList headers;
  soup_message_headers_foreach(
      soup_message_get_response_headers(message),
      [](const char* name, const char* value, gpointer data) {
        static_cast<HeaderList*>(data)->emplace_back(name, value);
      },
      &headers);
  return headers;
}

// A one-shot timer on the loop's context that calls `fire` on the transfer if it still exists.
GSource* start_timer(GMainContext* context, unsigned ms, Weak weak,
                     void (*fire)(HttpTransfer& self)) {
  struct Armed {
    Weak weak;
    void (*fire)(HttpTransfer&);
  };
  GSource* timer = g_timeout_source_new(ms);
  g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        auto* armed = static_cast<Armed*>(data);
        if (auto self = armed->weak.lock()) armed->fire(*self);
        return G_SOURCE_REMOVE;
      },
      std::make_unique<Armed>(Armed{std::move(weak), fire}).release(),
      [](gpointer data) { delete static_cast<Armed*>(data); });
  g_source_attach(timer, context);
  return timer;
}

void stop_timer(GSource*& timer) {
  if (timer == nullptr) return;
  g_source_destroy(timer);
  g_source_unref(timer);
  timer = nullptr;
}

gboolean note_certificate_faults(SoupMessage*, GTlsCertificate*, GTlsCertificateFlags errors,
                                 gpointer data) {
  *static_cast<GTlsCertificateFlags*>(data) = errors;
  return FALSE;  // refused: the trust store decides
}

}  // namespace

HttpTransfer::HttpTransfer(NetLoop& loop, HttpRequest request, UrlCheck check)
    : loop_(loop),
      request_(std::move(request)),
      check_(std::move(check)),
      cancellable_(GRef<GCancellable>::adopt(g_cancellable_new())),
      current_url_(request_.url) {
  loop_.track(cancellable_.get());
}

HttpTransfer::~HttpTransfer() {
  loop_.untrack(cancellable_.get());
  stop_timer(timer_);
  stop_timer(idle_timer_);
  if (message_) {
    g_signal_handlers_disconnect_matched(message_.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                         nullptr, &tls_errors_);
  }
  // Whatever libsoup still does for this request stops; its callbacks find the transfer gone.
  // Cancelling and closing run libsoup's handlers at once, so only ever on the network thread.
  auto release = [cancellable = std::move(cancellable_), message = std::move(message_),
                  stream = std::move(stream_)]() mutable {
    g_cancellable_cancel(cancellable.get());
    stream.reset();
    message.reset();
  };
  if (loop_.on_loop_thread()) {
    release();
  } else {
    loop_.post(std::move(release));
  }
}

std::shared_ptr<HttpTransfer> HttpTransfer::start(NetLoop& loop, HttpRequest request,
                                                  UrlCheck redirect_check) {
  auto transfer =
      std::make_shared<HttpTransfer>(loop, std::move(request), std::move(redirect_check));
  loop.post([transfer] {
    transfer->arm_timeout();
    transfer->send_current();
  });
  return transfer;
}

void HttpTransfer::arm_timeout() {
  if (!request_.timeout_ms) return;
  timer_ = start_timer(loop_.context(), *request_.timeout_ms, weak_from_this(),
                       [](HttpTransfer& self) {
                         if (self.head_) return;
                         self.timed_out_ = true;
                         g_cancellable_cancel(self.cancellable_.get());
                         self.finish_head(fail("request timed out"));
                       });
}

// While a body read waits, a body that stays silent for the I/O timeout ends it.
void HttpTransfer::arm_idle_timer() {
  stop_timer(idle_timer_);
  idle_timer_ = start_timer(loop_.context(), loop_.options().io_timeout_seconds * 1000,
                            weak_from_this(), [](HttpTransfer& self) {
                              if (!self.reading_) return;
                              self.timed_out_ = true;
                              g_cancellable_cancel(self.cancellable_.get());
                              self.end_body();
                              self.finish_read(fail("request timed out"));
                            });
}

std::string HttpTransfer::failure_text(const GError* error) const {
  if (timed_out_) return "request timed out";
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return "request cancelled";
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return "request timed out";
  if (error != nullptr && error->domain == G_TLS_ERROR && tls_errors_ != 0) {
    return tls_failure_text(tls_errors_);
  }
  return error_text(error, "request failed");
}

void HttpTransfer::send_current() {
  if (head_) return;  // answered already (cancelled or timed out before it went out)
  GErrorPtr error;
  GError* raw = nullptr;
  GUri* uri = g_uri_parse(current_url_.c_str(), kUriFlags, &raw);
  error.reset(raw);
  if (uri == nullptr) {
    finish_head(fail(fmt::format("invalid URL {}: {}", current_url_, error_text(raw, "bad URL"))));
    return;
  }
  const std::string scheme = g_uri_get_scheme(uri);
  if (scheme != "http" && scheme != "https") {
    g_uri_unref(uri);
    finish_head(fail(fmt::format("unsupported URL scheme: {}", scheme)));
    return;
  }
  SoupMessage* made = soup_message_new_from_uri(request_.method.c_str(), uri);
  g_uri_unref(uri);
  if (made == nullptr) {
    finish_head(fail(fmt::format("invalid HTTP method: {}", request_.method)));
    return;
  }
  if (message_) {
    g_signal_handlers_disconnect_matched(message_.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                         nullptr, &tls_errors_);
  }
  message_ = GRef<SoupMessage>::adopt(made);
  // Redirects are followed here, each target tested first.
  soup_message_add_flags(made, SOUP_MESSAGE_NO_REDIRECT);
  g_signal_connect(made, "accept-certificate", G_CALLBACK(note_certificate_faults), &tls_errors_);
  loop_.connections().watch(made);
  SoupMessageHeaders* headers = soup_message_get_request_headers(made);
  for (const auto& [name, value] : request_.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  if (request_.body) {
    GBytes* bytes = g_bytes_new(request_.body->data(), request_.body->size());
    soup_message_set_request_body_from_bytes(made, nullptr, bytes);
    g_bytes_unref(bytes);
  }
  struct Sent {
    Weak weak;
    GRef<SoupMessage> message;
  };
  soup_session_send_async(
      loop_.session(), made, G_PRIORITY_DEFAULT, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
        if (auto self = sent->weak.lock()) {
          self->on_sent(sent->message.get(), source, result);
          return;
        }
        // Nobody waits any more: let the stream go at once.
        GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, nullptr);
        if (stream != nullptr) g_object_unref(stream);
      },
      std::make_unique<Sent>(Sent{weak_from_this(), message_}).release());
}

void HttpTransfer::on_sent(SoupMessage* message, GObject* source, GAsyncResult* result) {
  GError* raw = nullptr;
  GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &raw);
  GErrorPtr error(raw);
  // Answered already, or an earlier message of a redirect chain: nothing to do with it.
  if (head_ || message != message_.get()) {
    if (stream != nullptr) g_object_unref(stream);
    return;
  }
  if (stream == nullptr) {
    finish_head(fail(failure_text(raw)));
    return;
  }
  stream_ = GRef<GInputStream>::adopt(stream);
  const unsigned status = soup_message_get_status(message_.get());
  if (is_redirect(status) &&
      soup_message_headers_get_one(soup_message_get_response_headers(message_.get()), "Location") !=
          nullptr) {
    auto followed = follow_redirect();
    if (!followed) {
      finish_head(fail(followed.error()));
      return;
    }
    if (*followed) return;
  }
  HttpHead head;
  head.status = status;
  head.status_text = gtk::text_of(soup_message_get_reason_phrase(message_.get()));
  GCharPtr final_url(g_uri_to_string(soup_message_get_uri(message_.get())));
  head.url = gtk::text_of(final_url.get());
  head.headers = response_headers(message_.get());
  const goffset length =
      soup_message_headers_get_content_length(soup_message_get_response_headers(message_.get()));
  if (soup_message_headers_get_encoding(soup_message_get_response_headers(message_.get())) ==
      SOUP_ENCODING_CONTENT_LENGTH) {
    head.content_length = length;
  }
  finish_head(std::move(head));
}

// Whether a new request went out for the redirect (false: the 3xx is the answer).
Result<bool> HttpTransfer::follow_redirect() {
  if (request_.max_redirections == 0) return false;
  // As a browser's fetch: a chain longer than allowed is a failure, not its last 3xx.
  if (redirects_ >= request_.max_redirections) return fail("too many redirects");
  GUri* base = soup_message_get_uri(message_.get());
  const char* location =
      soup_message_headers_get_one(soup_message_get_response_headers(message_.get()), "Location");
  GError* raw = nullptr;
  GUri* target = g_uri_parse_relative(base, location, kUriFlags, &raw);
  GErrorPtr error(raw);
  if (target == nullptr) return fail(fmt::format("invalid redirect location: {}", location));
  GCharPtr text(g_uri_to_string(target));
  const bool cross_origin = !same_origin(base, target);
  g_uri_unref(target);
  const std::string next = gtk::text_of(text.get());
  if (!next.starts_with("http://") && !next.starts_with("https://")) {
    return fail(fmt::format("redirect to an unsupported URL: {}", next));
  }
  if (check_) {
    auto admitted = check_(next);
    if (!admitted) return fail(admitted.error());
  }
  const unsigned status = soup_message_get_status(message_.get());
  // The usual rewriting: 303 asks for a GET; 301 and 302 turn a POST into a GET.
  if ((status == 303 && request_.method != "HEAD") ||
      ((status == 301 || status == 302) && request_.method == "POST")) {
    request_.method = "GET";
    request_.body.reset();
    std::erase_if(request_.headers, [](const auto& h) {
      return g_ascii_strcasecmp(h.first.c_str(), "content-type") == 0 ||
             g_ascii_strcasecmp(h.first.c_str(), "content-length") == 0;
    });
  }
  // Credentials meant for one origin are not handed to another.
  if (cross_origin && request_.headers_to_first_origin_only) request_.headers.clear();
  if (cross_origin) {
    std::erase_if(request_.headers, [](const auto& h) {
      return g_ascii_strcasecmp(h.first.c_str(), "authorization") == 0 ||
             g_ascii_strcasecmp(h.first.c_str(), "cookie") == 0;
    });
  }
  // The redirect's own body is not wanted; closing the stream drops the connection's rest.
  g_input_stream_close(stream_.get(), nullptr, nullptr);
  stream_.reset();
  ++redirects_;
  current_url_ = next;
  send_current();
  return true;
}

void HttpTransfer::finish_head(Result<HttpHead> head) {
  if (head_) return;
  stop_timer(timer_);
  if (!head) {
    ended_ = true;
    stream_.reset();
    g_cancellable_cancel(cancellable_.get());
  }
  head_ = std::move(head);
  auto waiters = std::move(head_waiters_);
  head_waiters_.clear();
  for (auto& waiter : waiters) waiter(*head_);
}

void HttpTransfer::head(HeadCallback callback) {
  loop_.post([self = shared_from_this(), callback = std::move(callback)]() mutable {
    if (self->head_) {
      callback(*self->head_);
    } else {
      self->head_waiters_.push_back(std::move(callback));
    }
  });
}

void HttpTransfer::read(std::size_t max_bytes, ChunkCallback callback) {
  loop_.post([self = shared_from_this(), max_bytes, callback = std::move(callback)]() mutable {
    if (!self->head_) {
      callback(fail("the response has not arrived"));
      return;
    }
    if (!*self->head_) {
      callback(fail(self->head_->error()));
      return;
    }
    if (self->deferred_failure_) {
      callback(fail(*std::exchange(self->deferred_failure_, std::nullopt)));
      return;
    }
    if (g_cancellable_is_cancelled(self->cancellable_.get())) {
      callback(fail(self->timed_out_ ? "request timed out" : "request cancelled"));
      return;
    }
    if (self->ended_ || !self->stream_) {
      callback(Bytes{});
      return;
    }
    if (self->reading_) {
      callback(fail("a body read is already in progress"));
      return;
    }
    self->reading_ = true;
    self->reader_ = std::move(callback);
    self->read_max_ = std::max<std::size_t>(1, max_bytes);
    self->arm_idle_timer();
    g_input_stream_read_bytes_async(
        self->stream_.get(), self->read_max_, G_PRIORITY_DEFAULT, self->cancellable_.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
          if (auto self = weak->lock()) {
            self->on_read(source, result);
            return;
          }
          GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
          if (bytes != nullptr) g_bytes_unref(bytes);
        },
        std::make_unique<Weak>(self).release());
  });
}

void HttpTransfer::on_read(GObject* source, GAsyncResult* result) {
  GError* raw = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw);
  GErrorPtr error(raw);
  if (!reading_) {  // answered already (cancelled or timed out)
    if (bytes != nullptr) g_bytes_unref(bytes);
    return;
  }
  if (bytes == nullptr) {
    end_body();
    finish_read(fail(failure_text(raw)));
    return;
  }
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
  Bytes chunk(data, data + size);
  g_bytes_unref(bytes);
  if (size == 0) {
    const bool short_body = cut_short();
    end_body();
    if (short_body) {
      finish_read(fail("Connection terminated unexpectedly"));
      return;
    }
  } else {
    top_up(chunk);
  }
  finish_read(std::move(chunk));
}

void HttpTransfer::finish_read(Result<Bytes> chunk) {
  stop_timer(idle_timer_);
  reading_ = false;
  auto reader = std::exchange(reader_, nullptr);
  if (reader) reader(std::move(chunk));
}

void HttpTransfer::end_body() {
  ended_ = true;
  stream_.reset();
}

// A chunked HTTP/1 body whose stream ended while the server had closed the connection ended
// without its final chunk: a complete one ends at that chunk, before any close.
bool HttpTransfer::cut_short() const {
  SoupMessage* message = message_.get();
  SoupMessageHeaders* headers = soup_message_get_response_headers(message);
  return soup_message_get_http_version(message) != SOUP_HTTP_2_0 &&
         soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CHUNKED &&
         !soup_message_headers_header_contains(headers, "Connection", "close") &&
         loop_.connections().peer_closed(message);
}

void HttpTransfer::top_up(Bytes& chunk) {
  auto* pollable =
      G_IS_POLLABLE_INPUT_STREAM(stream_.get()) ? G_POLLABLE_INPUT_STREAM(stream_.get()) : nullptr;
  if (pollable == nullptr || !g_pollable_input_stream_can_poll(pollable)) return;
  while (chunk.size() < read_max_) {
    const std::size_t had = chunk.size();
    chunk.resize(read_max_);
    GError* raw = nullptr;
    const gssize got = g_pollable_input_stream_read_nonblocking(
        pollable, chunk.data() + had, read_max_ - had, cancellable_.get(), &raw);
    GErrorPtr error(raw);
    chunk.resize(had + static_cast<std::size_t>(std::max<gssize>(got, 0)));
    if (got > 0) continue;
    if (got == 0) {
      // The bytes read so far go to the page first; a cut-off body fails the next read.
      if (cut_short()) deferred_failure_ = "Connection terminated unexpectedly";
      end_body();
    } else if (!g_error_matches(raw, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
      deferred_failure_ = failure_text(raw);
      end_body();
    }
    return;
  }
}

void HttpTransfer::cancel() {
  loop_.post([self = shared_from_this()] {
    g_cancellable_cancel(self->cancellable_.get());
    // Told at once: libsoup may notice the cancel only much later.
    if (!self->head_) self->finish_head(fail("request cancelled"));
    if (self->reading_) self->finish_read(fail("request cancelled"));
    self->end_body();
  });
}

}  // namespace kwenlo::net
