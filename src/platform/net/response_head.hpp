#pragma once
// The head of an HTTP response as libcurl hands it over, one line at a time: the status line,
// the header fields, and the empty line that ends it. An informational head (1xx) is dropped and
// the next one read; a head larger than a browser would take fails.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/net/net_types.hpp"

namespace kwenlo::net {

class ResponseHead {
 public:
  enum class Step { More, Complete, TooLarge };

  // One line as received, line end included.
  Step add(std::string_view line);

  unsigned status() const { return status_; }
  // The reason phrase of the status line (HTTP/2 has none: empty).
  const std::string& reason() const { return reason_; }
  const HeaderList& headers() const { return headers_; }
  // The value of the first field called `name` (any case), or null.
  const std::string* find(std::string_view name) const;

  static constexpr std::size_t kMaxBytes = 256 * 1024;

 private:
  void restart();

  unsigned status_ = 0;
  std::string reason_;
  HeaderList headers_;
  std::size_t bytes_ = 0;
};

}  // namespace kwenlo::net
