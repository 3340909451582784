// The LZMA-family decoders of ZIP entries (method 14, raw LZMA with ZIP's small header, and
// method 95, XZ), streamed through liblzma.
#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "platform/zip/decode_methods.hpp"

namespace kwenlo::zip {
namespace {

// Runs a liblzma decoder to the end of the stream. `end_failure` is the text for input that
// ends before the stream does; `data_failure` the text for damaged data.
Result<void> run_lzma(lzma_stream& stream, CompressedPieces& in, std::span<std::uint8_t> room,
                      const PieceSink& out, const char* data_failure, const char* end_failure) {
  std::unique_ptr<lzma_stream, decltype(&lzma_end)> guard(&stream, &lzma_end);
  for (;;) {
    if (auto fed = refill(in, stream.next_in, stream.avail_in); !fed) return fed;
    stream.next_out = room.data();
    stream.avail_out = room.size();
    // Once the last piece is in, the decoder may tell a stream that ends too early.
    lzma_ret rc = lzma_code(&stream, in.done() ? LZMA_FINISH : LZMA_RUN);
    if (rc != LZMA_OK && rc != LZMA_STREAM_END) {
      if (rc == LZMA_MEMLIMIT_ERROR) {
        // Only the XZ decoder has a limit: the stream asks for a larger dictionary.
        return fail(fmt::format(
            "the entry needs {} MiB of XZ decoder memory; this reader allows at most {} MiB",
            mebibytes_up(lzma_memusage(&stream)), mebibytes_up(lzma_memlimit_get(&stream))));
      }
      if (rc == LZMA_MEM_ERROR) return fail("out of memory");
      if (rc == LZMA_BUF_ERROR) return fail(end_failure);
      return fail(data_failure);
    }
    const std::size_t made = room.size() - stream.avail_out;
    if (made != 0) {
      if (auto taken = out(room.first(made)); !taken) return taken;
    }
    if (rc == LZMA_STREAM_END) return {};
  }
}

}  // namespace

// ZIP stores LZMA as: version (2 bytes), properties size (2 bytes, little-endian), the
// properties, then raw LZMA1 data; flag bit 1 says an end marker closes it, else the recorded
// size does.
Result<void> decode_lzma(const DecodeSpec& spec, CompressedPieces& in, std::span<std::uint8_t> room,
                         const PieceSink& out) {
  constexpr const char* kInvalid = "Invalid LZMA stream";
  constexpr std::size_t kHeader = 4 + 5;
  // A piece holds the whole header unless the data is shorter than it.
  auto first = in.next();
  if (!first) return fail(first.error());
  const auto& data = *first;
  if (data.size() < 4) return fail(kInvalid);
  std::size_t props_size = data[2] | (data[3] << 8);
  if (props_size != 5 || data.size() < kHeader) return fail(kInvalid);
  lzma_filter filter{LZMA_FILTER_LZMA1EXT, nullptr};
  if (lzma_properties_decode(&filter, nullptr, data.data() + 4, props_size) != LZMA_OK) {
    return fail(kInvalid);
  }
  // liblzma allocated the options with malloc().
  std::unique_ptr<lzma_options_lzma, decltype(&std::free)> options(
      static_cast<lzma_options_lzma*>(filter.options), &std::free);
  // The dictionary never needs to be larger than the content: a header asking for 4 GiB for a
  // small entry must not make the decoder reserve it. Beyond that, the fixed ceiling holds.
  const std::uint64_t dictionary = std::clamp<std::uint64_t>(
      spec.declared_size, LZMA_DICT_SIZE_MIN, std::max(options->dict_size, LZMA_DICT_SIZE_MIN));
  if (dictionary > kMaxDictionaryBytes) {
    return fail(fmt::format(
        "the entry needs an LZMA dictionary of {} MiB; this reader allows at most {} MiB",
        mebibytes_up(dictionary), kMaxDictionaryBytes >> 20));
  }
  options->dict_size = static_cast<std::uint32_t>(dictionary);
  bool end_marker = (spec.flags & 0x0002) != 0;
  // An unknown size requires the end marker; a known one still tolerates it at its end.
  std::uint64_t size = end_marker ? UINT64_MAX : spec.declared_size;
  options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  options->ext_size_low = static_cast<std::uint32_t>(size);
  options->ext_size_high = static_cast<std::uint32_t>(size >> 32);
  std::array<lzma_filter, 2> chain = {lzma_filter{LZMA_FILTER_LZMA1EXT, options.get()},
                                      lzma_filter{LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_ret init = lzma_raw_decoder(&stream, chain.data());
  if (init == LZMA_MEM_ERROR) return fail("out of memory");
  if (init != LZMA_OK) return fail(kInvalid);
  stream.next_in = data.data() + kHeader;
  stream.avail_in = data.size() - kHeader;
  return run_lzma(stream, in, room, out, kInvalid, kInvalid);
}

Result<void> decode_xz(CompressedPieces& in, std::span<std::uint8_t> room, const PieceSink& out) {
  lzma_stream stream = LZMA_STREAM_INIT;
  // The library reads the dictionary size from the stream itself, so it is bounded by a memory
  // limit: the largest dictionary allowed plus room for the decoder's own state (tens of KiB).
  constexpr std::uint64_t kMemoryLimit = kMaxDictionaryBytes + (1u << 20);
  lzma_ret init = lzma_stream_decoder(&stream, kMemoryLimit, LZMA_CONCATENATED);
  if (init != LZMA_OK) return fail("out of memory");
  return run_lzma(stream, in, room, out, "corrupt xz stream", "premature eof");
}

}  // namespace kwenlo::zip
