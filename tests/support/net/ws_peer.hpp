#pragma once
// The WebSocket server of ws_peer.py, run by Debian's python3 with python3-websockets for one
// test: started at construction, ended when the object goes.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace kwenlo::testing {

class WsPeer {
 public:
  WsPeer();
  WsPeer(const WsPeer&) = delete;
  WsPeer& operator=(const WsPeer&) = delete;
  ~WsPeer();
  std::string url(const std::string& path_and_query) const;

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace kwenlo::testing
