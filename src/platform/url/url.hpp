#pragma once
// URL parser (RFC 3986 absolute addresses).
#include <string>
#include <string_view>

#include "platform/base/result.hpp"

namespace kwenlo {

struct Url {
  std::string text;  // the normalised address
  std::string scheme;
  std::string host;
  std::string path;
  std::string query;
  std::string fragment;
  bool operator==(const Url&) const = default;
};

Result<Url> url_parse(std::string_view text);

}  // namespace kwenlo
