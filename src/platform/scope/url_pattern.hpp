#pragma once
// URL patterns of the scopes: "scheme://host/path" where "*" in the host stands for any one
// label (or any run inside one), the path is a glob ("/**": any path at all, the bare host
// included), and "scheme:*" or "scheme://*" stands for any address of the scheme. A pattern
// without a port matches every port of its host; ":N" only that port. Query and fragment of an
// address are not looked at. Scheme and host compare without regard to case. A pattern that
// cannot be read matches nothing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scope/glob.hpp"

namespace kwenlo::scope {

class UrlPattern {
 public:
  explicit UrlPattern(std::string_view pattern);
  // `url` as the page gave it; an address that does not parse matches nothing.
  bool matches(std::string_view url) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool usable_ = false;
  std::string scheme_;
  bool any_rest_ = false;       // "scheme:*" or "scheme://*"
  std::optional<Glob> opaque_;  // "scheme:rest" without "//"
  std::vector<Glob> host_labels_;
  std::optional<int> port_;  // none: any port
  std::optional<Glob> path_;
};

}  // namespace kwenlo::scope
