#pragma once
// The page's HTTP client. `fetch` admits a request whose URL the call's scope allows and starts
// it; `fetch_send` answers its status line, final address and headers; `fetch_read_body`
// streams the body to a page stream in chunks; `fetch_cancel` and `fetch_cancel_body` stop it
// at any stage. A request belongs to the page that made it: another page's calls cannot reach
// it, and everything of a page is dropped when the page goes away.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lib/services/net_common/page_args.hpp"
#include "platform/net/http_client.hpp"

namespace kwenlo::services {

// Whether a URL lies inside the call's scope.
using UrlAllowed = std::function<bool(const std::string& url)>;

std::string url_refusal_text(std::string_view url);

// Held in a shared pointer: network callbacks keep only a weak reference to it.
class HttpService : public std::enable_shared_from_this<HttpService> {
 public:
  explicit HttpService(net::NetLoop& loop) : loop_(loop) {}
  ~HttpService();

  // Each answers its call through the call's resolver, now or later.
  void fetch(PageCall call, UrlAllowed allowed);
  void fetch_send(PageCall call);
  void fetch_read_body(PageCall call, std::shared_ptr<PageStream> stream);
  void fetch_cancel(PageCall call);
  void fetch_cancel_body(PageCall call);

  // The page went away: its requests stop and are freed.
  void page_gone(const std::string& page);

  // Requests held (for tests).
  std::size_t open_requests() const;

  // Largest chunk handed to the page at once (each costs the page one transfer, so not too
  // small), and how much may wait untaken before the reader pauses: while it waits, the
  // connection's flow control holds the server back, so a body is never gathered whole here.
  static constexpr std::size_t kChunkBytes = 4 * 1024 * 1024;
  static constexpr std::size_t kMaxPendingBytes = 4 * 1024 * 1024;

 private:
  struct Request {
    std::string page;
    std::shared_ptr<net::HttpTransfer> transfer;
  };
  Result<std::shared_ptr<net::HttpTransfer>> find(const PageCall& call, std::uint64_t rid) const;
  Result<std::shared_ptr<net::HttpTransfer>> find_call(PageCall& call, std::uint64_t* rid);
  void forget(std::uint64_t rid);
  void pump(std::uint64_t rid, std::shared_ptr<net::HttpTransfer> transfer,
            std::shared_ptr<PageStream> stream, std::shared_ptr<shell::Resolver> resolver);

  net::NetLoop& loop_;
  mutable std::mutex lock_;
  std::uint64_t next_rid_ = 1;
  std::map<std::uint64_t, Request> requests_;
};

}  // namespace kwenlo::services
