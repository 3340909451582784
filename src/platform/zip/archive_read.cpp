// Reading an entry's content: its data found through its local header, decoded piece by piece,
// counted against its recorded size and checked against its CRC-32.
#include <string>

#include "platform/zip/archive.hpp"
#include "platform/zip/crc32.hpp"
#include "platform/zip/decode.hpp"

namespace kwenlo::zip {
namespace {

constexpr std::size_t kLocalHeaderSize = 30;
}  // namespace

Result<void> Archive::read(const Entry& entry, ReadRoom& room, const PieceSink& sink) const {
  // The local header's name and extra-field lengths say where the data starts; nothing else of
  // it is used. `read`, unlike `view`, may run on several threads at once.
  auto lengths = source_.read(entry.header_offset + 26, 4, room.compressed);
  if (!lengths) return fail(lengths.error());
  const std::uint64_t start = entry.header_offset + kLocalHeaderSize +
                              ((*lengths)[0] | (*lengths)[1] << 8) +
                              ((*lengths)[2] | (*lengths)[3] << 8);
  if (start > source_.size() || entry.compressed_size > source_.size() - start) {
    return fail(std::string(kFillError));
  }
  if (room.content.size() < kPieceSize) room.content.resize(kPieceSize);
  CompressedPieces pieces(source_, start, entry.compressed_size, room.compressed);
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
  const PieceSink counted = [&](std::span<const std::uint8_t> piece) -> Result<void> {
    if (piece.size() > entry.uncompressed_size - produced) {
      return fail(std::string(kLongerThanRecorded));
    }
    produced += piece.size();
    crc = crc32(crc, piece);
    return sink(piece);
  };
  const DecodeSpec spec{entry.method, entry.flags, entry.uncompressed_size};
  if (auto decoded = decode_entry(spec, pieces, room.content, counted); !decoded) return decoded;
  if (crc != entry.crc32) return fail("Invalid checksum");
  return {};
}

Result<void> Archive::read(const Entry& entry, std::vector<std::uint8_t>& out) const {
  ReadRoom room;
  out.clear();
  return read(entry, room, [&out](std::span<const std::uint8_t> piece) -> Result<void> {
    out.insert(out.end(), piece.begin(), piece.end());
    return {};
  });
}

}  // namespace kwenlo::zip
