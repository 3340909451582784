#pragma once
// Scope views: what a host service sees of the scopes of a call, converted into its own kind of
// entry. A kind is a small type with `using Entry = …;` and `Entry convert(const Json&) const`;
// the guard converts the values of a scope once per scope and kind and hands the cached
// entries to every later view.
#include <memory>
#include <typeindex>
#include <vector>

#include "platform/shell/access.hpp"

namespace kwenlo::shell {

template <class Entry>
struct ConvertedScope {
  std::vector<Entry> allow;
  std::vector<Entry> deny;
};

// The allow and deny entries of one or more scopes, in order. Cheap to copy; keeps the cached
// entries alive on its own, so it may outlive the call and travel to other threads.
template <class Entry>
class ScopeView {
 public:
  ScopeView() = default;

  const std::vector<const Entry*>& allow() const { return allow_; }
  const std::vector<const Entry*>& deny() const { return deny_; }
  bool empty() const { return allow_.empty() && deny_.empty(); }

  // This view followed by `other` (a command scope together with the global scope).
  ScopeView with(const ScopeView& other) const {
    ScopeView joined = *this;
    for (const auto& part : other.parts_) joined.add(part);
    return joined;
  }

  // Whether a target passes: at least one allow entry matches it and no deny entry does.
  template <class Matches>
  bool allows(Matches&& matches) const {
    for (const Entry* entry : deny_) {
      if (matches(*entry)) return false;
    }
    for (const Entry* entry : allow_) {
      if (matches(*entry)) return true;
    }
    return false;
  }

  void add(std::shared_ptr<const ConvertedScope<Entry>> part) {
    for (const Entry& entry : part->allow) allow_.push_back(&entry);
    for (const Entry& entry : part->deny) deny_.push_back(&entry);
    parts_.push_back(std::move(part));
  }

 private:
  std::vector<std::shared_ptr<const ConvertedScope<Entry>>> parts_;
  std::vector<const Entry*> allow_;
  std::vector<const Entry*> deny_;
};

// One scope of the guard as entries of `Kind`, converted on first use and cached.
template <class Kind>
std::shared_ptr<const ConvertedScope<typename Kind::Entry>> scope_entries(const AccessGuard& guard,
                                                                          const ScopeRef& scope,
                                                                          const Kind& kind) {
  using Entry = typename Kind::Entry;
  auto converted =
      converted_scope(guard, scope, std::type_index(typeid(Kind)),
                      [&kind](const ScopeValues& values) -> std::shared_ptr<const void> {
                        auto made = std::make_shared<ConvertedScope<Entry>>();
                        for (const Json& value : values.allow)
                          made->allow.push_back(kind.convert(value));
                        for (const Json& value : values.deny)
                          made->deny.push_back(kind.convert(value));
                        return made;
                      });
  return std::static_pointer_cast<const ConvertedScope<Entry>>(converted);
}

}  // namespace kwenlo::shell
