#pragma once
// The permission catalogues as program constants, generated at build time from the readable
// data under capabilities/catalogues/ (tools/capabilities). Every list is in its final order:
// entries and sets by identifier in byte order, set members as given.
#include <span>
#include <string_view>

namespace kwenlo::app::catalogue_data {

struct ScopeValue {
  std::string_view member;  // "path" or "url"
  std::string_view pattern;
};

struct Permission {
  std::string_view identifier;
  std::span<const std::string_view> commands_allow;
  std::span<const std::string_view> commands_deny;
  bool has_scope_allow;  // allow values present (possibly none)
  std::span<const ScopeValue> scope_allow;
};

struct PermissionSet {
  std::string_view identifier;
  std::span<const std::string_view> permissions;
};

struct Catalogue {
  std::string_view key;
  std::span<const std::string_view> default_members;
  std::span<const Permission> permissions;
  std::span<const PermissionSet> permission_sets;
};

// In byte order of the service keys.
extern const std::span<const Catalogue> kCatalogues;

}  // namespace kwenlo::app::catalogue_data
