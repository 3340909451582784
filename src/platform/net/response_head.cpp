/*
 * Builds a ResponseHead one line at a time. A status line resets it, a field line is appended, and
 * an empty line ends it unless the status is informational.
 */
#include "platform/net/response_head.hpp"

#include <strings.h>

#include <algorithm>
#include <charconv>

namespace kwenlo::net {
namespace {

// Returns an empty view when text is all spaces, tabs or line ends.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

void ResponseHead::restart() {
  status_ = 0;
  reason_.clear();
  headers_.clear();
}

ResponseHead::Step ResponseHead::add(std::string_view line) {
  // bytes_ counts every head, dropped 1xx ones included, because restart does not reset it; the
  // limit bounds the total.
  bytes_ += line.size();
  if (bytes_ > kMaxBytes) return Step::TooLarge;
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 200 OK", "HTTP/2 200": a new head (after a 1xx, or the first one).
    restart();
    // For "HTTP/1.1 200 OK\r\n", rest is "200 OK": its first three characters give status 200 and
    // the trimmed remainder gives the reason "OK". "HTTP/2 200" leaves rest at three characters
    // and no reason.
    const std::string_view rest =
        trim(line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' ')));
    std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(3, rest.size()), status_);
    if (rest.size() > 3) reason_ = std::string(trim(rest.substr(3)));
    return Step::More;
  }
  const std::string_view content = trim(line);
  if (content.empty()) {
    if (status_ >= 100 && status_ < 200) {
      restart();
      return Step::More;
    }
    return Step::Complete;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !headers_.empty()) {
    // An obsolete folded line continues the previous field.
    headers_.back().second += ' ';
    headers_.back().second += content;
    return Step::More;
  }
  const auto colon = content.find(':');
  if (colon == std::string_view::npos || colon == 0) return Step::More;  // not a field: skipped
  headers_.emplace_back(std::string(trim(content.substr(0, colon))),
                        std::string(trim(content.substr(colon + 1))));
  return Step::More;
}

const std::string* ResponseHead::find(std::string_view name) const {
  for (const auto& [field, value] : headers_) {
    // Lengths are compared first, so strncasecmp compares the whole names.
    if (field.size() == name.size() && strncasecmp(field.data(), name.data(), name.size()) == 0) {
      return &value;
    }
  }
  return nullptr;
}

}  // namespace kwenlo::net
