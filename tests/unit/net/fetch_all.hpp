#pragma once
// One HTTP request taken to its end in a test: the head, then every chunk of the body, or the
// failure of either.
#include "platform/net/http_client.hpp"
#include "unit/net/net_wait.hpp"

namespace kwenlo::testing {

struct Fetched {
  Result<net::HttpHead> head = fail("none");
  Result<net::Bytes> body = fail("none");
};

inline Fetched fetch_all(net::NetLoop& loop, net::HttpRequest request,
                         net::UrlCheck check = nullptr, std::size_t chunk = 64 * 1024,
                         std::chrono::milliseconds within = std::chrono::seconds(10)) {
  auto transfer = net::HttpTransfer::start(loop, std::move(request), std::move(check));
  Inbox<Result<net::HttpHead>> heads;
  transfer->head([&](Result<net::HttpHead> head) { heads.put(std::move(head)); });
  Fetched out;
  out.head = heads.take(within);
  if (!out.head) return out;
  net::Bytes body;
  for (;;) {
    Inbox<Result<net::Bytes>> chunks;
    transfer->read(chunk, [&](Result<net::Bytes> c) { chunks.put(std::move(c)); });
    auto next = chunks.take(within);
    if (!next) {
      out.body = fail(next.error());
      return out;
    }
    if (next->empty()) break;
    body.insert(body.end(), next->begin(), next->end());
  }
  out.body = std::move(body);
  return out;
}

}  // namespace kwenlo::testing
