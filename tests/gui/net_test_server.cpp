// A server on 127.0.0.1 for GUI tests of the network services: a WebSocket echo at "/echo" and
// an HTTP answer for every other path, whose request lines it appends to a log file so that a
// test can tell which requests reached it. Prints its port on the first line of its output and
// runs until it is sent SIGTERM or SIGINT.
// Usage: net_test_server <request log>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <mutex>

#include "support/net/test_server.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <request log>\n", argv[0]);
    return 2;
  }
  // Blocked before any thread starts, so that only sigwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::mutex log_lock;
  std::ofstream log(argv[1], std::ios::app);
  kwenlo::testing::TestServer server;
  server.websocket_echo("/echo");
  server.handle("/", [&](SoupServerMessage* message) {
    {
      std::lock_guard guard(log_lock);
      log << soup_server_message_get_method(message) << ' '
          << g_uri_get_path(soup_server_message_get_uri(message)) << std::endl;
    }
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_STATIC, "reached", 7);
  });
  std::printf("%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  int received = 0;
  sigwait(&stop, &received);
  return 0;
}
