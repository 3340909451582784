#pragma once
// Open files and line readers of the page's file service. Each belongs to the page that opened
// it: only that page can use it, and all of a page's resources close when the page goes away.
// Ids are never reused, so an id of a closed resource stays unknown.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "platform/fs/file_ops.hpp"
#include "platform/shell/result.hpp"

namespace kwenlo::services::fs {

struct Resource {
  std::mutex lock;  // one operation at a time on the file
  std::variant<kwenlo::fs::OpenFile, kwenlo::fs::LineReader> held;
};

class ResourceTable {
 public:
  // A page may hold this many at once; more would let one page use up the process's files.
  static constexpr std::size_t kPerOwner = 256;

  Result<std::uint32_t> add(const std::string& owner, kwenlo::fs::OpenFile file);
  Result<std::uint32_t> add(const std::string& owner, kwenlo::fs::LineReader reader);
  // The resource, when it exists and belongs to `owner`; else "unknown resource id {}".
  Result<std::shared_ptr<Resource>> get(const std::string& owner, std::uint32_t id) const;
  void remove(const std::string& owner, std::uint32_t id);
  void release(const std::string& owner);
  std::size_t count(const std::string& owner) const;

 private:
  Result<std::uint32_t> insert(const std::string& owner, std::shared_ptr<Resource> resource);

  mutable std::mutex lock_;
  std::uint32_t next_id_ = 1;
  std::map<std::string, std::map<std::uint32_t, std::shared_ptr<Resource>>> owners_;
};

}  // namespace kwenlo::services::fs
