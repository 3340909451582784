#pragma once
// The run-time access guard: which host-service commands the page may call, from which
// windows and webviews, within which scopes. The application fills the tables from its
// constants; the shell's command bridge asks `check_command_access` for every call.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/base/result.hpp"
#include "platform/scope/glob.hpp"

namespace kwenlo::shell {

// Scope values of a permission or of a command scope: both lists always present.
struct ScopeValues {
  std::vector<Json> allow;
  std::vector<Json> deny;
  bool operator==(const ScopeValues&) const = default;
};

// Scope values of a catalogue's permission: each list may be absent.
struct PermissionScope {
  std::optional<std::vector<Json>> allow;
  std::optional<std::vector<Json>> deny;
  bool operator==(const PermissionScope&) const = default;
};

struct PermissionEntry {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  PermissionScope scope;
  std::optional<std::vector<std::string>> platforms;
  bool operator==(const PermissionEntry&) const = default;
};

struct PermissionSetEntry {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
  bool operator==(const PermissionSetEntry&) const = default;
};

struct PermissionCatalogue {
  std::optional<PermissionSetEntry> default_permission;
  std::map<std::string, PermissionEntry> permissions;
  std::map<std::string, PermissionSetEntry> permission_sets;
  std::optional<Json> global_scope_schema;
  bool operator==(const PermissionCatalogue&) const = default;
};

// Service key ("clipboard-manager", "core:app", …) to its catalogue.
using CatalogueTable = std::map<std::string, PermissionCatalogue>;

// A glob over window or webview labels ("*" any run, "?" one character), compiled when it is
// made, that is when the table is built.
class LabelPattern {
 public:
  LabelPattern(std::string glob);  // implicit: grants are written with plain texts
  bool matches(std::string_view label) const { return compiled_.matches(label); }
  const std::string& glob() const { return compiled_.text(); }
  bool operator==(const LabelPattern& other) const { return glob() == other.glob(); }

 private:
  scope::Glob compiled_;
};

struct Origin {
  bool local = true;
  std::string url;  // the page's address (for remote pages)
  bool operator==(const Origin&) const = default;
};

struct CommandGrant {
  // Context: the local page, or a remote page whose address matches `remote_url_pattern`.
  bool local = true;
  std::string remote_url_pattern;
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
  std::optional<std::uint64_t> scope_id;
  bool operator==(const CommandGrant&) const = default;
};

struct CapabilityTable {
  std::map<std::string, std::vector<CommandGrant>> allowed_commands;
  std::map<std::string, std::vector<CommandGrant>> denied_commands;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  std::map<std::string, ScopeValues> global_scopes;
  bool own_command_check = false;
  bool operator==(const CapabilityTable&) const = default;
};

// Scope values converted into a service's own kind of entry, made on first use and kept: by
// kind (the converter's type) and, for the global scopes, by service name.
using ScopeCacheKey = std::pair<std::string, std::type_index>;
using ScopeValueCache = std::map<ScopeCacheKey, std::shared_ptr<const void>>;

struct ScopeStore {
  std::map<std::uint64_t, ScopeValues> command_scopes;
  std::map<std::string, ScopeValues> global_scopes;
  std::map<std::uint64_t, ScopeValueCache> command_caches;
  ScopeValueCache global_cache;
};

// A mutex that a guard can be moved with while it is being built (no one holds it yet); the
// moved-to guard gets a fresh one.
struct GuardLock {
  std::mutex mutex;
  GuardLock() = default;
  GuardLock(GuardLock&&) noexcept {}
  GuardLock& operator=(GuardLock&&) noexcept { return *this; }
  void lock() { mutex.lock(); }
  void unlock() { mutex.unlock(); }
};

// Shared by every call of the page: a check and a scope view hold `lock` while they read the
// tables (and fill a cache); no service runs under it.
struct AccessGuard {
  bool own_command_check = false;
  CatalogueTable catalogues;
  std::map<std::string, std::vector<CommandGrant>> allowed_commands;
  std::map<std::string, std::vector<CommandGrant>> denied_commands;
  mutable ScopeStore scopes;
  mutable GuardLock lock;
};

AccessGuard build_access_guard(CatalogueTable catalogues, CapabilityTable table);

// The grants under `key` that match the call, in table order; none when refused.
std::optional<std::vector<CommandGrant>> check_command_access(const AccessGuard& guard,
                                                              std::string_view key,
                                                              std::string_view window_label,
                                                              std::string_view webview_label,
                                                              const Origin& origin);

// Which scope a service reads: a command scope by id, or the global scope of a service.
struct ScopeRef {
  std::optional<std::uint64_t> id;  // none: the global scope of `service`
  std::string service;
};

// The converted values of one scope for one kind, under the guard's lock: taken from the cache,
// or made by `convert` from the stored values (empty values when the scope does not exist) and
// cached.
std::shared_ptr<const void> converted_scope(
    const AccessGuard& guard, const ScopeRef& scope, std::type_index kind,
    const std::function<std::shared_ptr<const void>(const ScopeValues&)>& convert);

}  // namespace kwenlo::shell
