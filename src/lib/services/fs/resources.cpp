/*
 * Keeps each page's open files and line readers behind shared pointers, keyed by the page's label
 * and then by a numeric id drawn from one counter that all pages share. Every table access takes
 * `lock_`; work on a resource takes that resource's own lock, which callers take after `get`.
 * `remove` and `release` move entries out, so the files are destroyed only after `lock_` is let
 * go.
 */
#include "lib/services/fs/resources.hpp"

#include <fmt/format.h>

namespace kwenlo::services::fs {

Result<std::uint32_t> ResourceTable::add(const std::string& owner, kwenlo::fs::OpenFile file) {
  auto resource = std::make_shared<Resource>();
  resource->held = std::move(file);
  return insert(owner, std::move(resource));
}

Result<std::uint32_t> ResourceTable::add(const std::string& owner, kwenlo::fs::LineReader reader) {
  auto resource = std::make_shared<Resource>();
  resource->held = std::move(reader);
  return insert(owner, std::move(resource));
}

Result<std::uint32_t> ResourceTable::insert(const std::string& owner,
                                            std::shared_ptr<Resource> resource) {
  std::lock_guard guard(lock_);
  // A new page gets an empty entry here even if the insert then fails; `count` still reports 0 for
  // it.
  auto& held = owners_[owner];
  if (held.size() >= kPerOwner) {
    return fail(fmt::format("too many open files: a page may hold {} at once", kPerOwner));
  }
  // `next_id_` wraps to 0 after handing out 4294967295, so 0 marks the end of ids and is never
  // itself an id.
  if (next_id_ == 0) return fail("no resource id left");  // after 4 billion opens
  const std::uint32_t id = next_id_++;
  held.emplace(id, std::move(resource));
  return id;
}

// The returned shared pointer stays usable after a concurrent `remove`; another page's id fails
// with the same text as one never issued.
Result<std::shared_ptr<Resource>> ResourceTable::get(const std::string& owner,
                                                     std::uint32_t id) const {
  std::lock_guard guard(lock_);
  auto held = owners_.find(owner);
  if (held != owners_.end()) {
    auto found = held->second.find(id);
    if (found != held->second.end()) return found->second;
  }
  return fail(fmt::format("unknown resource id {}", id));
}

void ResourceTable::remove(const std::string& owner, std::uint32_t id) {
  // Declared before the guard, so it is destroyed after the guard unlocks, and closing the file
  // runs outside `lock_`.
  std::shared_ptr<Resource> gone;  // closed after the lock is let go
  std::lock_guard guard(lock_);
  auto held = owners_.find(owner);
  if (held == owners_.end()) return;
  auto found = held->second.find(id);
  if (found == held->second.end()) return;
  gone = std::move(found->second);
  held->second.erase(found);
}

void ResourceTable::release(const std::string& owner) {
  // Outlives the locked block, so a page's whole map of resources closes after `lock_` is let go.
  std::map<std::uint32_t, std::shared_ptr<Resource>> gone;
  {
    std::lock_guard guard(lock_);
    auto held = owners_.find(owner);
    if (held == owners_.end()) return;
    gone = std::move(held->second);
    owners_.erase(held);
  }
}

std::size_t ResourceTable::count(const std::string& owner) const {
  std::lock_guard guard(lock_);
  auto held = owners_.find(owner);
  return held == owners_.end() ? 0 : held->second.size();
}

}  // namespace kwenlo::services::fs
