#include "platform/shell/app_address.hpp"

namespace kwenlo::shell {

// Interim: the path as a key, "/index.html" for anything else; no policy yet.
SchemeResponse answer_app_request(const AppContext& context, std::string_view scheme,
                                  std::string_view uri) {
  std::string prefix = std::string(scheme) + "://localhost";
  std::string_view path = uri.starts_with(prefix) ? uri.substr(prefix.size()) : "/";
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/") path = "/index.html";
  auto body = context.assets->get(path);
  if (!body) body = context.assets->get("/index.html");
  if (!body) return SchemeResponse{.status = 404, .headers = {}, .body = {}};
  return SchemeResponse{.status = 200, .headers = {}, .body = std::move(*body)};
}

}  // namespace kwenlo::shell
