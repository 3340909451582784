// The opener as the shell receives it: addresses pass the call's URL scope, paths its path
// scope; the handler starts on the asynchronous runtime.
#include "lib/services/opener/opener_service.hpp"
#include "lib/services/page_hooks.hpp"
#include "lib/services/plugins.hpp"
#include "lib/services/service_call.hpp"
#include "platform/scope/placement.hpp"
#include "platform/scope/scope_kinds.hpp"

namespace kwenlo::services {

ServiceParts opener_service() {
  return {.handler =
              [](shell::ServiceCall call) {
                // The scopes are read inside the task, and both tests below capture their lists by
                // value, so each call is judged against the scopes read for it.
                in_task(std::move(call), [](shell::ServiceCall& c) {
                  auto urls = c.scope(scope::UrlScope{});
                  // Path entries are read against the app's configured identifier. The two lambdas
                  // wrap the lists so the opener service sees only these two tests, not the scope
                  // types.
                  auto paths = c.scope(scope::PathScope{c.app().context().config.identifier});
                  opener::OpenerScopes scopes{
                      .url_allowed =
                          [urls](const std::string& url) { return scope::url_allowed(urls, url); },
                      .place_path =
                          [paths](const std::string& path) {
                            // A refused path gets the open_path refusal text for that path rather
                            // than a generic one.
                            return scope::place_path(paths, path,
                                                     scope::open_path_refused_text(path));
                          }};
                  return opener::run_opener_command(c.command(), json_args(c), scopes,
                                                    opener::desktop_launcher());
                });
              },
          .page_hook = opener_link_hook()};
}

}  // namespace kwenlo::services
