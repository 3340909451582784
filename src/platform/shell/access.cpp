/*
 * Builds the access guard from the capability tables and answers, under the guard's lock, two
 * questions: may a command run, and which converted scope does a service read.
 * check_command_access refuses a key that is denied or not allowed, then keeps the grants whose
 * origin and labels match. converted_scope converts a scope's values once per kind and reuses the
 * result.
 */
#include "platform/shell/access.hpp"

#include "platform/scope/url_pattern.hpp"

namespace kwenlo::shell {

// Labels are not paths: "*" runs over "/" as well.
LabelPattern::LabelPattern(std::string glob) : compiled_(scope::Glob::flat(glob)) {}

AccessGuard build_access_guard(CatalogueTable catalogues, CapabilityTable table) {
  AccessGuard guard;
  guard.own_command_check = table.own_command_check;
  guard.catalogues = std::move(catalogues);
  guard.allowed_commands = std::move(table.allowed_commands);
  guard.denied_commands = std::move(table.denied_commands);
  for (const auto& [id, values] : table.command_scopes) {
    // One empty cache is made per known command-scope id; converted_scope returns for unknown ids
    // before it indexes the cache map.
    guard.scopes.command_caches.emplace(id, ScopeValueCache{});
  }
  guard.scopes.command_scopes = std::move(table.command_scopes);
  guard.scopes.global_scopes = std::move(table.global_scopes);
  return guard;
}

namespace {

bool grant_matches(const CommandGrant& grant, std::string_view window_label,
                   std::string_view webview_label, const Origin& origin) {
  // A local grant never matches a remote page, nor the reverse; only remote grants look at the
  // address.
  if (grant.local != origin.local) return false;
  if (!grant.local && !scope::UrlPattern(grant.remote_url_pattern).matches(origin.url)) {
    return false;
  }
  // A grant passes when any webview or window pattern matches, so a grant with both lists empty
  // never passes.
  for (const auto& pattern : grant.webviews) {
    if (pattern.matches(webview_label)) return true;
  }
  for (const auto& pattern : grant.windows) {
    if (pattern.matches(window_label)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::vector<CommandGrant>> check_command_access(const AccessGuard& guard,
                                                              std::string_view key,
                                                              std::string_view window_label,
                                                              std::string_view webview_label,
                                                              const Origin& origin) {
  const std::string owned(key);
  std::lock_guard hold(guard.lock);
  // A deny entry wins over any allow entry, whatever grants it holds.
  if (guard.denied_commands.contains(owned)) return std::nullopt;
  auto found = guard.allowed_commands.find(owned);
  if (found == guard.allowed_commands.end()) return std::nullopt;
  std::vector<CommandGrant> matched;
  for (const auto& grant : found->second) {
    if (grant_matches(grant, window_label, webview_label, origin)) matched.push_back(grant);
  }
  if (matched.empty()) return std::nullopt;
  return matched;
}

}  // namespace kwenlo::shell

namespace kwenlo::shell {

std::shared_ptr<const void> converted_scope(
    const AccessGuard& guard, const ScopeRef& scope, std::type_index kind,
    const std::function<std::shared_ptr<const void>(const ScopeValues&)>& convert) {
  static const ScopeValues kNone;
  std::lock_guard hold(guard.lock);
  ScopeStore& store = guard.scopes;
  const ScopeValues* values = &kNone;
  ScopeValueCache* cache = &store.global_cache;
  std::string name;
  if (scope.id) {
    auto found = store.command_scopes.find(*scope.id);
    // An unknown command scope converts the empty values on each call and caches nothing.
    if (found == store.command_scopes.end()) return convert(kNone);
    values = &found->second;
    cache = &store.command_caches[*scope.id];
  } else {
    name = scope.service;
    if (auto found = store.global_scopes.find(name); found != store.global_scopes.end()) {
      values = &found->second;
    }
  }
  // Command-scope keys carry an empty name, because the cache is already per id. Global keys carry
  // the service name, and a missing global scope is converted from empty values and cached.
  ScopeCacheKey key{std::move(name), kind};
  if (auto found = cache->find(key); found != cache->end()) return found->second;
  auto made = convert(*values);  // a throwing converter leaves no entry behind
  cache->emplace(std::move(key), made);
  return made;
}

}  // namespace kwenlo::shell
