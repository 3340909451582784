#pragma once
// The walk over an archive's entries that writes them below staging. Entries are taken and
// folders made in the archive's order; the files' contents then stream to disk on several
// threads at once, in pieces, so that neither time nor memory waits on the largest entry. The
// answer is the one an entry-by-entry walk gives: the failure of the first entry, in the
// archive's order, that fails.
#include <filesystem>
#include <stop_token>

#include "platform/base/result.hpp"
#include "platform/zip/archive.hpp"

namespace kwenlo::bundle {

// Writes every entry with a safe path below `staging`, which exists. A file whose content
// fails to read (damaged data, wrong CRC-32, longer than recorded) is left empty; one whose
// writing fails keeps what was written. Gives up early, with a failure, once `stop` is asked.
Result<void> unpack_entries(const zip::Archive& archive, const std::filesystem::path& staging,
                            std::stop_token stop);

}  // namespace kwenlo::bundle
