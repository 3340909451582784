/*
 * Starts a private nginx from a generated configuration and waits until both TLS ports accept
 * connections. The constructor calls start up to five times. Each attempt picks two ports by
 * binding port 0, writes nginx.conf into the test folder, spawns nginx and polls until it listens,
 * exits, or ten seconds pass. pid_ is -1 whenever no nginx runs, which the destructor checks
 * before sending SIGTERM.
 */
#include "support/net/nginx_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace kwenlo::testing {
namespace {

// A port that is free now; nginx cannot listen on port 0, so a clash with another program
// that takes the same port in between is met by trying again with others.
std::uint16_t free_port() {
  // Binding port 0 lets the kernel choose; the port is released on return, so another program may
  // take it before nginx does. A failure returns 0.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Success means nginx is already listening on that port; a refused connect means it is still
  // starting.
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

NginxServer::NginxServer(const std::string& locations)
    : cert_(make_test_certificate(dir_.path())) {
  std::filesystem::create_directories(root());
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (start(locations)) return;
  }
  // After five failed attempts, nginx's own error log becomes the exception text.
  std::ifstream log(dir_.path() / "error.log");
  throw std::runtime_error("nginx did not start: " +
                           std::string(std::istreambuf_iterator<char>(log), {}));
}

bool NginxServer::start(const std::string& locations) {
  h2_port_ = free_port();
  h1_port_ = free_port();
  const std::string prefix = dir_.path().string();
  const std::string body = replace_all(locations, "$ROOT", root().string());
  auto server = [&](std::uint16_t port, const char* http2) {
    return "  server {\n    listen 127.0.0.1:" + std::to_string(port) + " ssl" + http2 +
           ";\n    ssl_certificate " + cert_.cert_pem.string() + ";\n    ssl_certificate_key " +
           cert_.key_pem.string() + ";\n    root " + root().string() + ";\n" + body + "\n  }\n";
  };
  {
    std::ofstream conf(dir_.path() / "nginx.conf");
    // With no daemon and no master process the spawned pid is nginx itself, so waitpid and kill
    // reach it. Every log, pid and temp path lies under the prefix, so nginx writes nothing
    // outside the test folder.
    conf << "daemon off;\nmaster_process off;\nerror_log " << prefix << "/error.log;\npid "
         << prefix << "/nginx.pid;\nevents { worker_connections 256; }\nhttp {\n"
         << "  access_log off;\n  default_type application/octet-stream;\n"
         << "  client_body_temp_path " << prefix << "/body;\n  proxy_temp_path " << prefix
         << "/proxy;\n  fastcgi_temp_path " << prefix << "/fastcgi;\n  uwsgi_temp_path " << prefix
         << "/uwsgi;\n  scgi_temp_path " << prefix << "/scgi;\n"
         << server(h2_port_, " http2") << server(h1_port_, "") << "}\n";
  }
  std::vector<std::string> args{"/usr/sbin/nginx", "-p", prefix, "-c", prefix + "/nginx.conf",
                                "-e", prefix + "/error.log"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // environ passes on the test's own environment; a spawn failure throws at once rather than being
  // retried.
  if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start /usr/sbin/nginx");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {  // it ended: a port was taken meanwhile
      pid_ = -1;
      return false;
    }
    // Both ports must accept, since either server block can fail to bind while the other succeeds.
    if (accepts(h2_port_) && accepts(h1_port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // After the kill and reap above, no process is left for the next attempt or the destructor.
  pid_ = -1;
  return false;
}

NginxServer::~NginxServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string NginxServer::h2_url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(h2_port_) + path;
}

std::string NginxServer::h1_url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(h1_port_) + path;
}

}  // namespace kwenlo::testing
