#pragma once
// The benchmark's "libsoup alone" peer: one session on a thread of its own that downloads a URL
// with 1 MiB reads into a reused buffer and drops the bytes, as the plainest use of the library.
// Its connections stay open between runs, as the host's do.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

typedef struct _SoupSession SoupSession;

namespace kwenlo::bench {

class SoupAlone {
 public:
  // Trusts exactly the certificates of `ca_pem`.
  explicit SoupAlone(std::filesystem::path ca_pem);
  SoupAlone(const SoupAlone&) = delete;
  SoupAlone& operator=(const SoupAlone&) = delete;
  ~SoupAlone();

  // Milliseconds to read the whole body of `url`; negative when it failed or `bytes` differ.
  double download(const std::string& url, std::size_t bytes);

 private:
  void run();

  std::filesystem::path ca_pem_;
  std::vector<char> buffer_ = std::vector<char>(1 << 20);  // reused by every read
  std::mutex lock_;
  std::condition_variable wake_;
  std::queue<std::function<void(SoupSession*)>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kwenlo::bench
