// Throughput of a 50 MB body from a server on 127.0.0.1: read through the HTTP service's
// fetch, fetch_send and fetch_read_body into a real response channel, emptied by a thread that
// takes what waits and reads each run of bytes as the page's take command and one-time bytes
// address do (the WebKit transfer itself is not part of it), beside the same download by curl
// to /dev/null in the same run. Prints the median of five runs each.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "lib/services/http/http_service.hpp"
#include "lib/services/net_common/channel_stream.hpp"
#include "platform/shell/channel.hpp"
#include "support/net/test_server.hpp"
#include "unit/net/net_wait.hpp"

extern char** environ;

namespace {

using namespace kwenlo;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kBody = 50u << 20;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The page's side of one channel: woken by the hub, it takes what waits and reads the bytes.
class PageReader {
 public:
  PageReader() {
    hub_ = shell::ChannelHub::create([this](const std::string&, std::uint64_t) {
      std::lock_guard guard(lock_);
      woken_ = true;
      wake_.notify_one();
    });
  }
  std::shared_ptr<services::PageStream> open(std::uint64_t id) {
    return std::make_shared<services::ChannelStream>(hub_->open("main", id));
  }
  // Reads channel `id` until it ends; the number of bytes received.
  std::size_t drain(std::uint64_t id) {
    std::size_t received = 0;
    for (;;) {
      {
        std::unique_lock guard(lock_);
        wake_.wait_for(guard, std::chrono::milliseconds(20), [&] { return woken_; });
        woken_ = false;
      }
      for (const Json& item : hub_->take("main", id)) {
        if (item.contains("b")) {
          auto bytes = hub_->take_bytes("main", item["b"].get<std::string>());
          if (bytes) received += bytes->size();
        } else if (item.contains("e")) {
          return received;
        }
      }
    }
  }

 private:
  std::shared_ptr<shell::ChannelHub> hub_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool woken_ = false;
};

double run_curl(const std::string& url) {
  const auto start = Clock::now();
  std::vector<std::string> args{"curl", "-s", "-o", "/dev/null", url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds_since(start) : -1;
}

double run_service(services::HttpService& http, PageReader& page, std::uint64_t channel,
                   const std::string& url) {
  testing::Inbox<Result<Json>> answers;
  auto call = [&](std::string command, Json args) {
    return services::PageCall{"main", std::move(command), std::move(args),
                              shell::Resolver([&](Result<Json> r) { answers.put(r); })};
  };
  const auto start = Clock::now();
  http.fetch(call("fetch", {{"url", url}}), [](const std::string&) { return true; });
  auto rid = answers.take();
  http.fetch_send(call("fetch_send", {{"rid", *rid}}));
  if (!answers.take()) return -1;
  http.fetch_read_body(call("fetch_read_body", {{"rid", *rid}}), page.open(channel));
  const std::size_t received = page.drain(channel);
  const double elapsed = seconds_since(start);
  auto done = answers.take(std::chrono::seconds(120));
  return done && received == kBody ? elapsed : -1;
}

}  // namespace

int main() {
  std::vector<char> body(kBody);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 253);
  testing::TestServer server;
  server.handle("/big", [&](SoupServerMessage* m) {
    soup_server_message_set_status(m, 200, nullptr);
    soup_server_message_set_response(m, "application/octet-stream", SOUP_MEMORY_STATIC, body.data(),
                                     body.size());
  });
  const std::string url = server.url("/big");
  net::NetLoop loop;
  auto http = std::make_shared<services::HttpService>(loop);
  PageReader page;

  std::vector<double> curl_times;
  std::vector<double> service_times;
  for (int run = 0; run < 5; ++run) {
    curl_times.push_back(run_curl(url));
    service_times.push_back(run_service(*http, page, static_cast<std::uint64_t>(run + 1), url));
  }
  if (std::any_of(curl_times.begin(), curl_times.end(), [](double t) { return t < 0; }) ||
      std::any_of(service_times.begin(), service_times.end(), [](double t) { return t < 0; })) {
    std::fprintf(stderr, "a download failed\n");
    return 1;
  }
  const double mb = static_cast<double>(kBody) / (1 << 20);
  const double c = median(curl_times);
  const double s = median(service_times);
  std::printf("50 MiB from 127.0.0.1, median of 5:\n");
  std::printf("  curl to /dev/null:            %7.1f ms  %7.1f MiB/s\n", c * 1000, mb / c);
  std::printf("  fetch_read_body, channel:     %7.1f ms  %7.1f MiB/s  (time ratio %.2f)\n",
              s * 1000, mb / s, s / c);
  return 0;
}
