/*
 * Holds the page's HTTP requests in a table keyed by a 64-bit id, each tagged with the page that
 * made it. `fetch` checks arguments, scope and method, starts a transfer on the loop and answers
 * the id; `fetch_send` waits for the head, `fetch_read_body` pumps chunks into the page stream,
 * and cancelling, the end of the body, a failure or a closed stream removes the entry through
 * `forget`, which cancels the transfer. Callbacks hold only a weak reference to the service, so
 * once it is destroyed they return without acting.
 */
#include "lib/services/http/http_service.hpp"

#include "lib/services/net_common/forbidden_request.hpp"
#include "platform/shell/command_args.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace kwenlo::services {
namespace {

// One to 32 characters of letters, digits, `-` or `_`: "PATCH" passes, "GET " fails on its space.
bool valid_method(std::string_view method) {
  return !method.empty() && method.size() <= 32 &&
         std::all_of(method.begin(), method.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '_'; });
}

Json head_json(const net::HttpHead& head) {
  Json headers = Json::array();
  // Headers go out as `[name, value]` pairs in the order of `head.headers`, so a name present
  // twice stays two pairs.
  for (const auto& [name, value] : head.headers) headers.push_back(Json::array({name, value}));
  return Json{{"status", head.status},
              {"statusText", head.status_text},
              {"url", head.url},
              {"headers", std::move(headers)}};
}

std::string unknown_request(std::uint64_t rid) {
  return fmt::format("unknown request id {}", rid);
}

}  // namespace

std::string url_refusal_text(std::string_view url) {
  return fmt::format("url not allowed on the configured scope: {}", url);
}

HttpService::~HttpService() {
  std::lock_guard guard(lock_);
  // Cancels every transfer still held, whichever page it belongs to.
  for (auto& [rid, request] : requests_) request.transfer->cancel();
}

void HttpService::fetch(PageCall call, UrlAllowed allowed) {
  auto url = text_arg(call, "url");
  auto method = optional_text_arg(call, "method");
  auto headers = headers_arg(call, "headers");
  auto body = bytes_arg(call, "body");
  auto timeout = optional_u32_arg(call, "timeout");
  auto redirections = optional_u32_arg(call, "maxRedirections");
  // Checked in argument order and only the first error answers: with both a bad `url` and a bad
  // `method`, the page sees only the url error.
  for (const std::string* error :
       {url ? nullptr : &url.error(), method ? nullptr : &method.error(),
        headers ? nullptr : &headers.error(), body ? nullptr : &body.error(),
        timeout ? nullptr : &timeout.error(), redirections ? nullptr : &redirections.error()}) {
    if (error != nullptr) {
      call.resolver.respond(fail(*error));
      return;
    }
  }
  // An empty `allowed` refuses every URL.
  if (!allowed || !allowed(*url)) {
    call.resolver.respond(fail(url_refusal_text(*url)));
    return;
  }
  net::HttpRequest request;
  request.url = *url;
  request.method = method->value_or("GET");
  if (!valid_method(request.method)) {
    call.resolver.respond(fail(fmt::format("invalid HTTP method: {}", request.method)));
    return;
  }
  // A method can be well formed and still refused here; this refusal uses the shell's
  // invalid-argument wording.
  if (forbidden_method(request.method)) {
    call.resolver.respond(fail(shell::invalid_args_text(
        "method", call.command, fmt::format("forbidden method `{}`", request.method))));
    return;
  }
  request.headers = std::move(*headers);
  request.body = std::move(*body);
  request.timeout_ms = *timeout;
  // Set only when the page gave one; otherwise the request keeps its own default.
  if (*redirections) request.max_redirections = **redirections;
  // Every redirect target must lie inside the same scope as the first address.
  net::UrlCheck check = [allowed](const std::string& target) -> Result<void> {
    if (allowed(target)) return {};
    return fail(url_refusal_text(target));
  };
  auto transfer = net::HttpTransfer::start(loop_, std::move(request), std::move(check));
  std::uint64_t rid = 0;
  {
    std::lock_guard guard(lock_);
    // Ids only grow during the service's life, so a forgotten id stays unknown.
    rid = next_rid_++;
    requests_.emplace(rid, Request{call.page, transfer});
  }
  call.resolver.respond(Json(rid));
}

Result<std::shared_ptr<net::HttpTransfer>> HttpService::find(const PageCall& call,
                                                             std::uint64_t rid) const {
  std::lock_guard guard(lock_);
  auto found = requests_.find(rid);
  // Another page's request is as unknown to this page as one that never was.
  if (found == requests_.end() || found->second.page != call.page) {
    return fail(unknown_request(rid));
  }
  return found->second.transfer;
}

// `rid` is written as soon as the argument parses, even when the lookup then fails.
Result<std::shared_ptr<net::HttpTransfer>> HttpService::find_call(PageCall& call,
                                                                  std::uint64_t* rid) {
  auto id = id_arg(call, "rid");
  if (!id) return fail(id.error());
  *rid = *id;
  return find(call, *id);
}

// An id already gone is a no-op, so a cancel racing the end of a body forgets only once.
void HttpService::forget(std::uint64_t rid) {
  std::shared_ptr<net::HttpTransfer> transfer;
  {
    std::lock_guard guard(lock_);
    auto found = requests_.find(rid);
    if (found == requests_.end()) return;
    transfer = std::move(found->second.transfer);
    requests_.erase(found);
  }
  // Runs after `lock_` is let go, so nothing the cancel triggers runs under the table's lock.
  transfer->cancel();
}

void HttpService::fetch_send(PageCall call) {
  std::uint64_t rid = 0;
  auto transfer = find_call(call, &rid);
  if (!transfer) {
    call.resolver.respond(fail(transfer.error()));
    return;
  }
  // The resolver moves into a shared pointer so the callback can be copied while it still holds
  // the one resolver.
  auto resolver = std::make_shared<shell::Resolver>(std::move(call.resolver));
  (*transfer)->head([weak = weak_from_this(), rid, resolver](Result<net::HttpHead> head) {
    if (!head) {
      // A failed head forgets the request, so a later `fetch_read_body` on this id answers
      // "unknown request id"; a good head keeps it for the body.
      if (auto self = weak.lock()) self->forget(rid);
      resolver->respond(fail(head.error()));
      return;
    }
    Json answer = head_json(*head);
    answer["rid"] = rid;
    resolver->respond(std::move(answer));
  });
}

void HttpService::fetch_read_body(PageCall call, std::shared_ptr<PageStream> stream) {
  std::uint64_t rid = 0;
  auto transfer = find_call(call, &rid);
  if (!transfer) {
    call.resolver.respond(fail(transfer.error()));
    return;
  }
  auto resolver = std::make_shared<shell::Resolver>(std::move(call.resolver));
  pump(rid, *transfer, std::move(stream), std::move(resolver));
}

// One chunk at a time: read, hand to the page, read the next once the page has taken enough.
void HttpService::pump(std::uint64_t rid, std::shared_ptr<net::HttpTransfer> transfer,
                       std::shared_ptr<PageStream> stream,
                       std::shared_ptr<shell::Resolver> resolver) {
  // Back-pressure: above 4 MiB untaken the read pauses and is retried 5 ms later on the loop;
  // exactly 4 MiB still reads.
  if (stream->pending_bytes() > kMaxPendingBytes) {
    // The page is behind: look again shortly, without holding a thread.
    GSource* timer = g_timeout_source_new(5);
    // The retry is heap-allocated and owned by the timer source, whose destroy callback deletes it
    // when the source goes.
    auto again = std::make_unique<std::function<void()>>(
        [weak = weak_from_this(), rid, transfer, stream, resolver] {
          if (auto self = weak.lock()) self->pump(rid, transfer, stream, resolver);
        });
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          // One shot: each later check while the page is still behind makes a new timer.
          return G_SOURCE_REMOVE;
        },
        again.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(timer, loop_.context());
    // The attached context keeps its own reference to the source, so this one can be dropped now.
    g_source_unref(timer);
    return;
  }
  auto weak = weak_from_this();
  // Each read asks for at most kChunkBytes; `transfer` is captured so it lives until the callback
  // runs, even after `forget`.
  transfer->read(kChunkBytes, [weak, rid, transfer, stream, resolver](Result<net::Bytes> chunk) {
    auto self = weak.lock();
    if (!self) return;  // the service is gone; the resolver answers on its own
    if (!chunk) {
      self->forget(rid);
      stream->close();
      resolver->respond(fail(chunk.error()));
      return;
    }
    // An empty chunk is the end of the body: the stream closes first, then the call answers null.
    if (chunk->empty()) {
      self->forget(rid);
      stream->close();
      resolver->respond(Json(nullptr));
      return;
    }
    if (!stream->send_bytes(std::move(*chunk))) {
      // The page's stream is gone with the page; nothing more to read for.
      self->forget(rid);
      resolver->respond(fail("the body's channel is closed"));
      return;
    }
    // The next read starts only after this chunk has been handed over, and the pending check runs
    // again before it.
    self->pump(rid, transfer, stream, resolver);
  });
}

void HttpService::fetch_cancel(PageCall call) {
  std::uint64_t rid = 0;
  auto transfer = find_call(call, &rid);
  if (!transfer) {
    call.resolver.respond(fail(transfer.error()));
    return;
  }
  forget(rid);
  call.resolver.respond(Json(nullptr));
}

// Same as `fetch_cancel`: the whole request is dropped, not only its body.
void HttpService::fetch_cancel_body(PageCall call) {
  fetch_cancel(std::move(call));
}

// Collects the page's transfers under the lock and cancels them after it is let go, as `forget`
// does.
void HttpService::page_gone(const std::string& page) {
  std::vector<std::shared_ptr<net::HttpTransfer>> dropped;
  {
    std::lock_guard guard(lock_);
    for (auto it = requests_.begin(); it != requests_.end();) {
      if (it->second.page == page) {
        dropped.push_back(std::move(it->second.transfer));
        it = requests_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& transfer : dropped) transfer->cancel();
}

std::size_t HttpService::open_requests() const {
  std::lock_guard guard(lock_);
  return requests_.size();
}

}  // namespace kwenlo::services
