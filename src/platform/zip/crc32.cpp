#include "platform/zip/crc32.hpp"

#include <isa-l/crc.h>

namespace kwenlo::zip {

// ISA-L's CRC-32 uses carry-less multiplication where the CPU has it, and the library already
// inflates the entries; gzip's CRC-32 is the ZIP one.
std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  return crc32_gzip_refl(crc, bytes.data(), bytes.size());
}

}  // namespace kwenlo::zip
