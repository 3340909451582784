#pragma once
// Gives up the downloaded bundle in use: the active folder goes, and the built-in web
// application shows again from the next start.
#include <string>

#include "lib/bundle/bundle_dirs.hpp"
#include "platform/shell/result.hpp"

namespace kwenlo::bundle {

// "已是内置 Bundle" when nothing is found at `active` (a dangling link included, which stays);
// "已回退到内置 Bundle" once it is deleted; else the error text of the deletion. A link is
// deleted itself, never followed; a file in the folder's place is refused and stays. The
// folder is first moved aside as `retired` and deleted there, so that a process killed during
// the deletion never leaves part of a bundle as `active`; a deletion that fails puts what is
// left back as `active`.
Result<std::string> rollback_bundle(const BundleFolders& folders);

}  // namespace kwenlo::bundle
