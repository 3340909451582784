#pragma once
// The page's WebSocket client. `connect` opens a connection to a URL that the call's scope
// allows, answers its id and the subprotocol the server chose, and streams every incoming frame
// to the page's stream in order; `send` acts only on a connection that the same page opened.
// Connections of a page that goes away are closed.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lib/services/http/http_service.hpp"
#include "lib/services/net_common/page_args.hpp"
#include "platform/net/websocket_client.hpp"

namespace kwenlo::services {

std::string websocket_refusal_text(std::string_view url);

class WebSocketService : public std::enable_shared_from_this<WebSocketService> {
 public:
  explicit WebSocketService(net::NetLoop& loop) : loop_(loop) {}
  ~WebSocketService();

  void connect(PageCall call, UrlAllowed allowed, std::shared_ptr<PageStream> stream);
  void send(PageCall call);
  void page_gone(const std::string& page);
  std::size_t open_connections() const;

  // Bytes that may wait untaken on a connection's channel before its reading stops.
  static constexpr std::size_t kMaxPendingBytes = 16 * 1024 * 1024;

 private:
  struct Entry {
    std::string page;
    std::shared_ptr<net::WebSocketConnection> connection;
  };
  void forget(std::uint64_t id);

  net::NetLoop& loop_;
  mutable std::mutex lock_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Entry> connections_;
};

}  // namespace kwenlo::services
