#include "platform/net/http_client.hpp"

#include <fmt/format.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/net/transfer_failure.hpp"

namespace kwenlo::net {
namespace {

// GLib's parsing of HTTP addresses (libsoup's flags): the address curl is handed is the one
// GLib read, so that the scope check and the transfer agree on what it names.
constexpr auto kUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

using gtk::GCharPtr;
using gtk::GErrorPtr;

using Weak = std::weak_ptr<HttpTransfer>;

// curl's receive buffer of a transfer: large enough that a fast body takes few reads.
constexpr long kReceiveBufferBytes = 256 * 1024;
// The size of the blocks a body is gathered in before the first read says how much it wants.
constexpr std::size_t kBlockBytes = 64 * 1024;

bool is_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool same_origin(GUri* a, GUri* b) {
  auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
  return text(g_uri_get_scheme(a)) == text(g_uri_get_scheme(b)) &&
         text(g_uri_get_host(a)) == text(g_uri_get_host(b)) &&
         g_uri_get_port(a) == g_uri_get_port(b);
}

bool named(const std::string& name, const char* wanted) {
  return g_ascii_strcasecmp(name.c_str(), wanted) == 0;
}

// Runs `fire` on the transfer, if it still exists, after `ms` milliseconds (or, for a negative
// `ms`, as soon as nothing of a higher `priority` is ready) on the loop's context.
GSource* schedule(GMainContext* context, int ms, int priority, Weak weak,
                  void (*fire)(HttpTransfer& self)) {
  struct Armed {
    Weak weak;
    void (*fire)(HttpTransfer&);
  };
  GSource* source = ms < 0 ? g_idle_source_new() : g_timeout_source_new(static_cast<guint>(ms));
  g_source_set_priority(source, priority);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* armed = static_cast<Armed*>(data);
        if (auto self = armed->weak.lock()) armed->fire(*self);
        return G_SOURCE_REMOVE;
      },
      std::make_unique<Armed>(Armed{std::move(weak), fire}).release(),
      [](gpointer data) { delete static_cast<Armed*>(data); });
  g_source_attach(source, context);
  return source;
}

void stop_timer(GSource*& timer) {
  if (timer == nullptr) return;
  g_source_destroy(timer);
  g_source_unref(timer);
  timer = nullptr;
}

curl_slist* append(curl_slist* list, const std::string& line) {
  curl_slist* longer = curl_slist_append(list, line.c_str());
  if (longer == nullptr) throw std::bad_alloc();
  return longer;
}

}  // namespace

// The handle of one attempt (the first address, or a redirect's target) with the transfer it
// reports to; curl's callbacks find the transfer through it.
struct HttpTransfer::Easy : CurlEasy {
  Weak owner;
};

HttpTransfer::HttpTransfer(NetLoop& loop, HttpRequest request, UrlCheck check)
    : loop_(loop),
      request_(std::move(request)),
      check_(std::move(check)),
      current_url_(request_.url) {
  if (request_.body) body_ = std::make_shared<const Bytes>(std::move(*request_.body));
  request_.body.reset();
}

HttpTransfer::~HttpTransfer() {
  stop_timer(head_timer_);
  stop_timer(silence_timer_);
  // curl may be inside this transfer's callbacks right now: the handle goes on the loop, later.
  if (id_ != 0) loop_.post([&loop = loop_, id = id_] { loop.transfers().remove(id); });
}

std::shared_ptr<HttpTransfer> HttpTransfer::start(NetLoop& loop, HttpRequest request,
                                                  UrlCheck redirect_check) {
  auto transfer =
      std::make_shared<HttpTransfer>(loop, std::move(request), std::move(redirect_check));
  loop.post([transfer] {
    transfer->arm_head_timeout();
    transfer->send_current();
  });
  return transfer;
}

void HttpTransfer::arm_head_timeout() {
  if (!request_.timeout_ms) return;
  const int ms = static_cast<int>(std::min<std::uint32_t>(*request_.timeout_ms, G_MAXINT));
  head_timer_ =
      schedule(loop_.context(), ms, G_PRIORITY_DEFAULT, weak_from_this(), [](HttpTransfer& self) {
        if (!self.head_) self.stop("request timed out");
      });
}

// While the head or a body read waits on the server, a server silent for the I/O timeout ends
// the request. Checked against the time of the last byte, so that bytes need not re-arm it.
void HttpTransfer::watch_silence() {
  if (silence_timer_ != nullptr) return;
  const std::int64_t limit = std::int64_t{loop_.options().io_timeout_seconds} * 1000000;
  const std::int64_t left = last_activity_ + limit - g_get_monotonic_time();
  silence_timer_ = schedule(
      loop_.context(), static_cast<int>(std::max<std::int64_t>(left, 0) / 1000), G_PRIORITY_DEFAULT,
      weak_from_this(), [](HttpTransfer& self) {
        g_source_unref(std::exchange(self.silence_timer_, nullptr));
        const bool waiting = !self.head_ || self.reading_;
        if (!waiting || self.paused_) return;
        const std::int64_t limit = std::int64_t{self.loop_.options().io_timeout_seconds} * 1000000;
        if (g_get_monotonic_time() - self.last_activity_ >= limit) {
          self.stop("request timed out");
        } else {
          self.watch_silence();
        }
      });
}

void HttpTransfer::send_current() {
  if (head_) return;  // answered already (cancelled or timed out before it went out)
  if (id_ != 0) loop_.transfers().remove(std::exchange(id_, 0));
  redirecting_ = false;
  response_ = ResponseHead();
  GError* raw = nullptr;
  GUri* uri = g_uri_parse(current_url_.c_str(), kUriFlags, &raw);
  GErrorPtr error(raw);
  if (uri == nullptr) {
    finish_head(fail(fmt::format("invalid URL {}: {}", current_url_, error_text(raw, "bad URL"))));
    return;
  }
  const std::string scheme = g_uri_get_scheme(uri);
  GCharPtr address(g_uri_to_string(uri));
  g_uri_unref(uri);
  if (scheme != "http" && scheme != "https") {
    finish_head(fail(fmt::format("unsupported URL scheme: {}", scheme)));
    return;
  }
  // The proxy the system's settings name for this address (the desktop's, a PAC file, the
  // environment), as every other network client of the session uses: GLib's resolver, not
  // curl's reading of the environment alone.
  struct Lookup {
    Weak weak;
    std::string address;
  };
  last_activity_ = g_get_monotonic_time();
  watch_silence();
  g_proxy_resolver_lookup_async(
      g_proxy_resolver_get_default(), address.get(), nullptr,
      [](GObject* resolver, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
        gchar** proxies =
            g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, nullptr);
        const std::string proxy =
            proxies != nullptr && proxies[0] != nullptr ? proxies[0] : "direct://";
        g_strfreev(proxies);
        auto self = lookup->weak.lock();
        // Answered meanwhile (cancelled, timed out): nothing goes out.
        if (self && !self->head_) self->start_easy(lookup->address, proxy);
      },
      std::make_unique<Lookup>(Lookup{weak_from_this(), address.get()}).release());
}

void HttpTransfer::start_easy(const std::string& address, const std::string& proxy) {
  auto easy = std::make_unique<Easy>();
  easy->owner = weak_from_this();
  CURL* h = easy->handle;
  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  // An empty proxy is none, whatever the environment says.
  curl_easy_setopt(h, CURLOPT_PROXY, proxy == "direct://" ? "" : proxy.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, easy->error.data());
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // Every coding curl decodes (gzip, deflate, br, zstd); the page sees the decoded body.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(loop_.options().idle_timeout_seconds));
  curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  if (loop_.trusted_file()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, loop_.trusted_file()->c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HttpTransfer::on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, easy.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &HttpTransfer::on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, easy.get());

  const std::string& method = request_.method;
  // A browser sends a length of 0 for a POST or PUT without a body.
  std::shared_ptr<const Bytes> body = body_;
  if (!body && (method == "POST" || method == "PUT")) body = std::make_shared<const Bytes>();
  if (body) {
    easy->body = body;
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS,
                     body->empty() ? "" : reinterpret_cast<const char*>(body->data()));
    if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  bool has_type = false;
  for (const auto& [name, value] : request_.headers) {
    has_type = has_type || named(name, "content-type");
    // "Name;" is curl's way to send a field with an empty value ("Name:" would drop it).
    easy->headers = append(easy->headers, value.empty() ? name + ";" : name + ": " + value);
  }
  // Nothing the page did not ask for: no form type of curl's own for a body, no waiting for
  // "100 Continue" before sending one.
  if (!has_type) easy->headers = append(easy->headers, "Content-Type:");
  easy->headers = append(easy->headers, "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy->headers);

  id_ = loop_.transfers().add(std::move(easy),
                              [weak = weak_from_this()](CURLcode code, CurlEasy& done) {
                                if (auto self = weak.lock()) self->on_done(code, done);
                              });
}

std::size_t HttpTransfer::on_header(char* data, std::size_t size, std::size_t count, void* easy) {
  auto self = static_cast<Easy*>(easy)->owner.lock();
  if (!self) return 0;  // nobody waits any more: curl stops the transfer
  const std::size_t bytes = size * count;
  self->last_activity_ = g_get_monotonic_time();
  // A redirect's further lines and the trailers after a body are not wanted.
  if (self->redirecting_ || self->head_) return bytes;
  switch (self->response_.add(std::string_view(data, bytes))) {
    case ResponseHead::Step::More:
      return bytes;
    case ResponseHead::Step::TooLarge:
      self->stop("the response head is too large");
      return 0;
    case ResponseHead::Step::Complete:
      self->head_complete();
      return bytes;
  }
  return bytes;
}

void HttpTransfer::head_complete() {
  const unsigned status = response_.status();
  if (is_redirect(status) && response_.find("Location") != nullptr) {
    auto followed = follow_redirect();
    if (!followed) {
      stop(followed.error());
      return;
    }
    if (*followed) {
      // The next attempt starts once curl has returned from this callback.
      redirecting_ = true;
      loop_.post([weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->redirecting_) self->send_current();
      });
      return;
    }
  }
  HttpHead head;
  head.status = status;
  // HTTP/2 has no reason phrase: the status's usual one stands in.
  head.status_text = !response_.reason().empty() ? response_.reason()
                                                 : gtk::text_of(soup_status_get_phrase(status));
  head.url = current_url_;
  head.headers = response_.headers();
  const std::string* length = response_.find("Content-Length");
  const std::string* coding = response_.find("Transfer-Encoding");
  if (length != nullptr && coding == nullptr) {
    std::int64_t value = 0;
    const char* end = length->data() + length->size();
    if (auto [at, fault] = std::from_chars(length->data(), end, value);
        fault == std::errc() && at == end && value >= 0) {
      head.content_length = value;
    }
  }
  finish_head(std::move(head));
}

// Whether a new request goes out for the redirect (false: the 3xx is the answer).
Result<bool> HttpTransfer::follow_redirect() {
  if (request_.max_redirections == 0) return false;
  // As a browser's fetch: a chain longer than allowed is a failure, not its last 3xx.
  if (redirects_ >= request_.max_redirections) return fail("too many redirects");
  GUri* base = g_uri_parse(current_url_.c_str(), kUriFlags, nullptr);
  if (base == nullptr) return fail(fmt::format("invalid URL {}", current_url_));
  const std::string location = *response_.find("Location");
  GUri* target = g_uri_parse_relative(base, location.c_str(), kUriFlags, nullptr);
  if (target == nullptr) {
    g_uri_unref(base);
    return fail(fmt::format("invalid redirect location: {}", location));
  }
  GCharPtr text(g_uri_to_string(target));
  const bool cross_origin = !same_origin(base, target);
  g_uri_unref(target);
  g_uri_unref(base);
  const std::string next = gtk::text_of(text.get());
  if (!next.starts_with("http://") && !next.starts_with("https://")) {
    return fail(fmt::format("redirect to an unsupported URL: {}", next));
  }
  if (check_) {
    auto admitted = check_(next);
    if (!admitted) return fail(admitted.error());
  }
  const unsigned status = response_.status();
  // The usual rewriting: 303 asks for a GET; 301 and 302 turn a POST into a GET.
  if ((status == 303 && request_.method != "HEAD") ||
      ((status == 301 || status == 302) && request_.method == "POST")) {
    request_.method = "GET";
    body_.reset();
    std::erase_if(request_.headers, [](const auto& h) {
      return named(h.first, "content-type") || named(h.first, "content-length");
    });
  }
  // Credentials meant for one origin are not handed to another.
  if (cross_origin && request_.headers_to_first_origin_only) request_.headers.clear();
  if (cross_origin) {
    std::erase_if(request_.headers, [](const auto& h) {
      return named(h.first, "authorization") || named(h.first, "cookie");
    });
  }
  ++redirects_;
  current_url_ = next;
  return true;
}

std::size_t HttpTransfer::on_body(char* chars, std::size_t size, std::size_t count, void* easy) {
  auto self = static_cast<Easy*>(easy)->owner.lock();
  if (!self) return 0;
  const std::size_t bytes = size * count;
  // As bytes, so that appending them is one copy of the whole run, not a loop over characters.
  const auto* data = reinterpret_cast<const std::uint8_t*>(chars);
  self->last_activity_ = g_get_monotonic_time();
  if (self->redirecting_) return bytes;  // the redirect's own body is not wanted
  if (self->available() >= self->bound()) {
    // Held by curl until `resume`; the connection's flow control holds the server meanwhile.
    self->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  const std::size_t block = self->read_max_ != 0 ? self->read_max_ : kBlockBytes;
  for (std::size_t done = 0; done < bytes;) {
    if (self->blocks_.empty() || self->blocks_.back().size() >= block) {
      self->blocks_.emplace_back().reserve(block);
    }
    Bytes& last = self->blocks_.back();
    const std::size_t n = std::min(bytes - done, block - std::min(block, last.size()));
    last.insert(last.end(), data + done, data + done + n);
    done += n;
  }
  self->buffered_ += bytes;
  if (self->reading_) self->schedule_delivery();
  return bytes;
}

void HttpTransfer::on_done(CURLcode code, CurlEasy& easy) {
  id_ = 0;
  if (redirecting_) return;  // the next attempt is on its way
  if (code == CURLE_OK && !head_) {
    finish_head(fail("the server's answer ended before its head"));
  } else if (code == CURLE_OK) {
    ended_ = true;
  } else {
    // curl 7.88 knows a header line beyond its 100 KiB only as a buffer it would not grow.
    const std::string text = code == CURLE_OUT_OF_MEMORY && !head_
                                 ? "the response head is too large"
                                 : transfer_failure_text(easy.handle, code, easy.error.data());
    if (!head_) finish_head(fail(text));
    if (!failure_) failure_ = text;
  }
  if (reading_) deliver();
}

void HttpTransfer::finish_head(Result<HttpHead> head) {
  if (head_) return;
  stop_timer(head_timer_);
  if (!head) {
    if (id_ != 0) loop_.transfers().remove(std::exchange(id_, 0));
    redirecting_ = false;
    if (!failure_) failure_ = head.error();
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
    if (self->reading_) {
      callback(fail("a body read is already in progress"));
      return;
    }
    self->reading_ = true;
    self->reader_ = std::move(callback);
    self->read_max_ = std::max<std::size_t>(1, max_bytes);
    if (self->available() > 0 || self->failure_ || self->ended_) {
      self->deliver();
      return;
    }
    // Waiting from now on: the silence before this read does not count against it.
    self->last_activity_ = g_get_monotonic_time();
    self->watch_silence();
  });
}

// Bytes for a waiting reader: at once when a whole read's worth is there, otherwise once the
// loop has nothing more urgent (such as more bytes of this body) to do. Never from inside
// curl's callbacks, which must not resume a transfer.
void HttpTransfer::schedule_delivery() {
  const bool full = available() >= read_max_;
  if (full ? delivery_soon_ : delivery_idle_) return;
  (full ? delivery_soon_ : delivery_idle_) = true;
  void (*fire)(HttpTransfer&) = full ? +[](HttpTransfer& self) {
    self.delivery_soon_ = false;
    self.deliver();
  } : +[](HttpTransfer& self) {
    self.delivery_idle_ = false;
    self.deliver();
  };
  GSource* source = schedule(loop_.context(), -1, full ? G_PRIORITY_DEFAULT : G_PRIORITY_LOW,
                             weak_from_this(), fire);
  g_source_unref(source);
}

void HttpTransfer::deliver() {
  if (!reading_) return;
  if (available() > 0) {
    finish_read(take(read_max_));
    if (paused_ && id_ != 0 && available() < bound()) {
      paused_ = false;
      loop_.transfers().resume(id_);
    }
    return;
  }
  if (failure_) {
    finish_read(fail(*failure_));
  } else if (ended_) {
    finish_read(Bytes{});
  }
}

Bytes HttpTransfer::take(std::size_t most) {
  Bytes& first = blocks_.front();
  Bytes chunk;
  if (first.size() <= most) {
    chunk = std::move(first);
    blocks_.pop_front();
  } else {  // a read smaller than the blocks made so far
    chunk.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(most));
    first.erase(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(most));
  }
  buffered_ -= chunk.size();
  return chunk;
}

void HttpTransfer::finish_read(Result<Bytes> chunk) {
  reading_ = false;
  auto reader = std::exchange(reader_, nullptr);
  if (reader) reader(std::move(chunk));
}

// Ends the transfer for good: whatever waits is told `text`, and so is every later read.
void HttpTransfer::stop(const std::string& text) {
  if (id_ != 0) loop_.transfers().remove(std::exchange(id_, 0));
  redirecting_ = false;
  failure_ = text;
  blocks_.clear();
  buffered_ = 0;
  ended_ = false;
  finish_head(fail(text));
  if (reading_) finish_read(fail(text));
}

void HttpTransfer::cancel() {
  loop_.post([self = shared_from_this()] { self->stop("request cancelled"); });
}

}  // namespace kwenlo::net
