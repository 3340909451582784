#include "platform/net/http_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace kwenlo::net {
namespace {

// libsoup's flags for HTTP addresses, typed for GLib's parser.
constexpr auto kUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

using gtk::GCharPtr;
using gtk::GErrorPtr;
using gtk::GRef;

// Keeps the transfer alive across one GLib asynchronous call.
using Keep = std::shared_ptr<HttpTransfer>;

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
  if (timer_ != nullptr) {
    g_source_destroy(timer_);
    g_source_unref(timer_);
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
  timer_ = g_timeout_source_new(*request_.timeout_ms);
  // The timer holds only a weak reference: a finished transfer needs no timeout.
  auto weak = std::make_unique<std::weak_ptr<HttpTransfer>>(weak_from_this());
  g_source_set_callback(
      timer_,
      [](gpointer data) -> gboolean {
        if (auto self = static_cast<std::weak_ptr<HttpTransfer>*>(data)->lock()) {
          if (!self->head_) {
            self->timed_out_ = true;
            g_cancellable_cancel(self->cancellable_.get());
          }
        }
        return G_SOURCE_REMOVE;
      },
      weak.release(),
      [](gpointer data) { delete static_cast<std::weak_ptr<HttpTransfer>*>(data); });
  g_source_attach(timer_, loop_.context());
}

void HttpTransfer::disarm_timeout() {
  if (timer_ == nullptr) return;
  g_source_destroy(timer_);
  g_source_unref(timer_);
  timer_ = nullptr;
}

std::string HttpTransfer::failure_text(const GError* error) const {
  if (timed_out_) return "request timed out";
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return "request cancelled";
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return "request timed out";
  return error_text(error, "request failed");
}

void HttpTransfer::send_current() {
  if (g_cancellable_is_cancelled(cancellable_.get())) {
    finish_head(fail(timed_out_ ? "request timed out" : "request cancelled"));
    return;
  }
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
  message_ = GRef<SoupMessage>::adopt(made);
  // Redirects are followed here, each target tested first.
  soup_message_add_flags(made, SOUP_MESSAGE_NO_REDIRECT);
  SoupMessageHeaders* headers = soup_message_get_request_headers(made);
  for (const auto& [name, value] : request_.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  if (request_.body) {
    GBytes* bytes = g_bytes_new(request_.body->data(), request_.body->size());
    soup_message_set_request_body_from_bytes(made, nullptr, bytes);
    g_bytes_unref(bytes);
  }
  soup_session_send_async(
      loop_.session(), made, G_PRIORITY_DEFAULT, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Keep> self(static_cast<Keep*>(data));
        (*self)->on_sent(source, result);
      },
      std::make_unique<Keep>(shared_from_this()).release());
}

void HttpTransfer::on_sent(GObject* source, GAsyncResult* result) {
  GError* raw = nullptr;
  GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &raw);
  GErrorPtr error(raw);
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
  if (redirects_ >= request_.max_redirections) return false;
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
  disarm_timeout();
  if (!head) {
    ended_ = true;
    stream_.reset();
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
    if (g_cancellable_is_cancelled(self->cancellable_.get())) {
      callback(fail("request cancelled"));
      return;
    }
    if (self->deferred_failure_) {
      callback(fail(*std::exchange(self->deferred_failure_, std::nullopt)));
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
    g_input_stream_read_bytes_async(
        self->stream_.get(), std::max<std::size_t>(1, max_bytes), G_PRIORITY_DEFAULT,
        self->cancellable_.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Keep> keep(static_cast<Keep*>(data));
          (*keep)->on_read(source, result);
        },
        std::make_unique<Keep>(self).release());
  });
}

void HttpTransfer::on_read(GObject* source, GAsyncResult* result) {
  GError* raw = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw);
  GErrorPtr error(raw);
  reading_ = false;
  auto reader = std::move(reader_);
  reader_ = nullptr;
  if (bytes == nullptr) {
    ended_ = true;
    stream_.reset();
    reader(fail(failure_text(raw)));
    return;
  }
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
  Bytes chunk(data, data + size);
  g_bytes_unref(bytes);
  if (size == 0) {
    ended_ = true;
    stream_.reset();
  } else {
    top_up(chunk);
  }
  reader(std::move(chunk));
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
      ended_ = true;
      stream_.reset();
    } else if (!g_error_matches(raw, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
      // The bytes read so far go to the page first; the failure ends the next read.
      deferred_failure_ = failure_text(raw);
      ended_ = true;
      stream_.reset();
    }
    return;
  }
}

void HttpTransfer::cancel() {
  g_cancellable_cancel(cancellable_.get());
  loop_.post([self = shared_from_this()] {
    // A cancel before the head arrived ends the head with the same text.
    if (!self->head_ && !self->message_) self->finish_head(fail("request cancelled"));
    if (!self->reading_) self->stream_.reset();
  });
}

}  // namespace kwenlo::net
