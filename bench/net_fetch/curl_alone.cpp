/*
 * Times whole downloads through a single libcurl easy handle: the constructor fixes trust, HTTP/2
 * over TLS, a 256 KiB receive buffer and a write callback that only adds each chunk's length to
 * received_, and download() zeroes that count, points the handle at the URL and runs it.
 */
#include "curl_alone.hpp"

#include <chrono>

namespace kwenlo::bench {

CurlAlone::CurlAlone(const std::filesystem::path& ca_pem) : easy_(curl_easy_init()) {
  curl_easy_setopt(easy_, CURLOPT_CAINFO, ca_pem.c_str());
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(
      easy_, CURLOPT_WRITEFUNCTION,
      +[](char*, std::size_t size, std::size_t count, void* self) -> std::size_t {
        // Returning less than size * count would make libcurl abort the transfer.
        static_cast<CurlAlone*>(self)->received_ += size * count;
        return size * count;
      });
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
}

CurlAlone::~CurlAlone() {
  curl_easy_cleanup(easy_);
}

double CurlAlone::download(const std::string& url, std::size_t bytes) {
  std::lock_guard guard(lock_);
  const auto start = std::chrono::steady_clock::now();
  received_ = 0;
  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  const CURLcode result = curl_easy_perform(easy_);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return result == CURLE_OK && received_ == bytes ? ms : -1;
}

}  // namespace kwenlo::bench
