#pragma once
// The benchmark's "libcurl alone" peer: the page's own transport library without the page, one
// handle that downloads a URL and drops the bytes (with the receive buffer the host uses). Its
// connections stay open between runs, as the host's do.
#include <curl/curl.h>

#include <filesystem>
#include <mutex>
#include <string>

namespace kwenlo::bench {

class CurlAlone {
 public:
  // Trusts exactly the certificates of `ca_pem`.
  explicit CurlAlone(const std::filesystem::path& ca_pem);
  CurlAlone(const CurlAlone&) = delete;
  CurlAlone& operator=(const CurlAlone&) = delete;
  ~CurlAlone();

  // Milliseconds to read the whole body of `url`; negative when it failed or `bytes` differ.
  double download(const std::string& url, std::size_t bytes);

 private:
  std::mutex lock_;
  CURL* easy_;
  std::size_t received_ = 0;
};

}  // namespace kwenlo::bench
