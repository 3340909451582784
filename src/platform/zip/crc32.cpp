#include "platform/zip/crc32.hpp"

#include <libdeflate.h>

namespace kwenlo::zip {

// libdeflate's CRC-32 uses carry-less multiplication where the CPU has it; on the bundle
// benchmark it is several times faster than zlib's crc32().
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  return libdeflate_crc32(0, bytes.data(), bytes.size());
}

}  // namespace kwenlo::zip
