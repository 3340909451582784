/*
 * Starts the Python WebSocket server as a child process with pipes on its standard input and
 * output. It reads the port from the first line the child prints, then keeps only the write end of
 * the child's input, so that closing it in the destructor ends the child, which the destructor
 * then reaps.
 */
#include "support/net/ws_peer.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace kwenlo::testing {

WsPeer::WsPeer() {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("ws peer: pipes");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's descriptor 0 becomes the input pipe's read end and 1 the output pipe's write end;
  // the O_CLOEXEC originals close at exec.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string script = std::string(KWENLO_SOURCE_DIR) + "/tests/support/net/ws_peer.py";
  std::vector<char*> argv{const_cast<char*>("/usr/bin/python3"), script.data(), nullptr};
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  stdin_ = in[1];
  std::string line;
  char c = 0;
  while (spawned == 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out[0]);
  // A failed spawn skips the read loop, leaving the line empty; stoi below also throws if the line
  // is not a number.
  if (spawned != 0 || line.empty()) throw std::runtime_error("ws peer did not start");
  port_ = static_cast<std::uint16_t>(std::stoi(line));
}

WsPeer::~WsPeer() {
  ::close(stdin_);  // the server ends when its input does
  int status = 0;
  if (pid_ > 0) ::waitpid(pid_, &status, 0);
}

std::string WsPeer::url(const std::string& path_and_query) const {
  return "ws://127.0.0.1:" + std::to_string(port_) + path_and_query;
}

}  // namespace kwenlo::testing
