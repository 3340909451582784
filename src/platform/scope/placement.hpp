#pragma once
// Where a path that a page names lies within a path scope, in the form a service then acts on:
// the folder of the scope entry it falls under (trusted, links and all, as the user set it up)
// and the names below that folder, which the service walks without following any link
// (fs/beneath.hpp). The test is made on the text alone: nothing on disk is looked at, so nothing
// can change between the test and the act but what the walk itself refuses.
#include <expected>
#include <filesystem>

#include "platform/fs/beneath.hpp"
#include "platform/scope/path_pattern.hpp"
#include "platform/shell/scope_view.hpp"

namespace kwenlo::scope {

enum class PathRefusal {
  TooLong,  // longer than the system's limit on a path
  Outside,  // not in the scope (or empty, or holding a NUL character)
};

// `path` made absolute (against the working folder) with "." and ".." taken out, then placed
// below the longest folder of an allow entry that it begins with, in either spelling of that
// folder (links resolved, or as the path resolver wrote it). It passes when its one spelling
// below the resolved folder matches an allow entry and no deny entry. The result's `refusal` is
// left empty for the caller to fill.
std::expected<fs::BeneathPath, PathRefusal> place_path(const shell::ScopeView<PathPattern>& scope,
                                                       const std::filesystem::path& path);

// The same with its refusals as texts: the one of a path too long, else `refusal`, which the
// result also carries for a link met on the walk.
Result<fs::BeneathPath> place_path(const shell::ScopeView<PathPattern>& scope,
                                   const std::filesystem::path& path, const std::string& refusal);

}  // namespace kwenlo::scope
