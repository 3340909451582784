#include "platform/zip/decode.hpp"

#include <bzlib.h>
#include <isa-l/igzip_lib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "platform/zip/decode_methods.hpp"
#include "platform/zip/inflate64.hpp"

namespace kwenlo::zip {
namespace {

constexpr const char* kCorruptDeflate = "corrupt deflate stream";

Result<void> decode_stored(CompressedPieces& in, const PieceSink& out) {
  for (;;) {
    auto piece = in.next();
    if (!piece) return fail(piece.error());
    if (piece->empty()) return {};
    if (auto taken = out(*piece); !taken) return taken;
  }
}

// ISA-L inflates a stream piece by piece as fast as whole-buffer decoders inflate it at once,
// and keeps only its 32 KiB window between calls.
Result<void> decode_deflate(CompressedPieces& in, std::span<std::uint8_t> room,
                            const PieceSink& out) {
  // About 85 KiB, most of it the window; left uninitialised, the library sets what it reads.
  auto state = std::make_unique_for_overwrite<inflate_state>();
  isal_inflate_init(state.get());
  for (;;) {
    if (auto fed = refill(in, state->next_in, state->avail_in); !fed) return fed;
    const auto in_before = state->avail_in;
    state->next_out = room.data();
    state->avail_out = static_cast<std::uint32_t>(room.size());
    if (isal_inflate(state.get()) < 0) return fail(kCorruptDeflate);
    const std::size_t made = room.size() - state->avail_out;
    if (made != 0) {
      if (auto taken = out(room.first(made)); !taken) return taken;
    }
    if (state->block_state == ISAL_BLOCK_FINISH) return {};
    // Nothing made and nothing taken: the data ended before its last block, or is stuck.
    if (made == 0 && state->avail_in == in_before && (in_before != 0 || in.done())) {
      return fail(kCorruptDeflate);
    }
  }
}

const char* bzip2_error_text(int rc) {
  switch (rc) {
    case BZ_SEQUENCE_ERROR:
      return "bzip2: sequence error";
    case BZ_PARAM_ERROR:
      return "bzip2: parameter error";
    case BZ_MEM_ERROR:
      return "out of memory";
    case BZ_DATA_ERROR:
      return "bzip2: data integrity error";
    case BZ_DATA_ERROR_MAGIC:
      return "bzip2: not bzip2 data";
    default:
      return "bzip2: decompression failed";
  }
}

Result<void> decode_bzip2(CompressedPieces& in, std::span<std::uint8_t> room,
                          const PieceSink& out) {
  bz_stream stream{};
  int init = BZ2_bzDecompressInit(&stream, 0, 0);
  if (init != BZ_OK) return fail(bzip2_error_text(init));
  std::unique_ptr<bz_stream, decltype(&BZ2_bzDecompressEnd)> guard(&stream, &BZ2_bzDecompressEnd);
  for (;;) {
    if (auto fed = refill(in, stream.next_in, stream.avail_in); !fed) return fed;
    stream.next_out = reinterpret_cast<char*>(room.data());
    stream.avail_out = static_cast<unsigned>(room.size());
    int rc = BZ2_bzDecompress(&stream);
    if (rc != BZ_OK && rc != BZ_STREAM_END) return fail(bzip2_error_text(rc));
    const std::size_t made = room.size() - stream.avail_out;
    if (made != 0) {
      if (auto taken = out(room.first(made)); !taken) return taken;
    }
    if (rc == BZ_STREAM_END) return {};
    if (made == 0 && stream.avail_in == 0 && in.done()) {
      return fail("decompression not finished but EOF reached");
    }
  }
}

Result<void> decode_zstd(const DecodeSpec& spec, CompressedPieces& in, std::span<std::uint8_t> room,
                         const PieceSink& out) {
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> ctx(ZSTD_createDCtx(), &ZSTD_freeDCtx);
  if (!ctx) return fail("out of memory");
  // The window never needs to exceed the content; the usual settings' windows (8 MiB) are
  // allowed whatever the recorded size, so that streamed frames of small files still decode,
  // and no recorded size allows more than the fixed ceiling.
  int window_log = 23;
  while (window_log < kMaxZstdWindowLog && (std::uint64_t{1} << window_log) < spec.declared_size) {
    ++window_log;
  }
  ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, window_log);
  ZSTD_inBuffer input{nullptr, 0, 0};
  std::size_t last = 0;
  for (;;) {
    if (input.pos == input.size && !in.done()) {
      auto piece = in.next();
      if (!piece) return fail(piece.error());
      input = {piece->data(), piece->size(), 0};
    }
    ZSTD_outBuffer dest{room.data(), room.size(), 0};
    last = ZSTD_decompressStream(ctx.get(), &dest, &input);
    if (ZSTD_getErrorCode(last) == ZSTD_error_frameParameter_windowTooLarge) {
      return fail(fmt::format(
          "the entry needs a Zstandard window larger than {} MiB, the most this reader allows "
          "for it",
          std::uint64_t{1} << (window_log - 20)));
    }
    if (ZSTD_isError(last)) return fail(ZSTD_getErrorName(last));
    if (dest.pos != 0) {
      if (auto taken = out(room.first(dest.pos)); !taken) return taken;
    }
    // Done when the input is used up and the decoder holds nothing back: its last frame ended
    // (which may fill the room exactly), or the room was left with space.
    if (input.pos == input.size && in.done() && (last == 0 || dest.pos < dest.size)) break;
  }
  if (last != 0) return fail("incomplete frame");
  return {};
}

}  // namespace

bool is_supported_method(std::uint16_t method) {
  switch (static_cast<Method>(method)) {
    case Method::Stored:
    case Method::Deflate:
    case Method::Deflate64:
    case Method::Bzip2:
    case Method::Lzma:
    case Method::Zstd:
    case Method::Xz:
      return true;
  }
  return false;
}

Result<void> decode_entry(const DecodeSpec& spec, CompressedPieces& in,
                          std::span<std::uint8_t> room, const PieceSink& out) {
  try {
    switch (static_cast<Method>(spec.method)) {
      case Method::Stored:
        return decode_stored(in, out);
      case Method::Deflate:
        return decode_deflate(in, room, out);
      case Method::Deflate64:
        return inflate64(in, out);
      case Method::Bzip2:
        return decode_bzip2(in, room, out);
      case Method::Lzma:
        return decode_lzma(spec, in, room, out);
      case Method::Zstd:
        return decode_zstd(spec, in, room, out);
      case Method::Xz:
        return decode_xz(in, room, out);
    }
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::length_error&) {
    return fail("out of memory");
  }
  return fail("unsupported Zip archive: Compression method not supported");
}

}  // namespace kwenlo::zip
