// Brotli decoding through libbrotli, into buffers that grow as the stream unfolds.
#include "platform/compress/brotli.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>

namespace kwenlo::compress {
namespace {

// Size of both the input and the output chunk buffers: each decoder call reads and writes at most
// this many bytes.
constexpr std::size_t kWorkingSize = 4096;

// Lets the unique_ptr destroy the decoder instance on every return path, including the nullopt
// ones.
struct DecoderFree {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream) {
  return brotli_decode(stream, stream.size());
}

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream,
                                                       std::size_t first_capacity) {
  std::unique_ptr<BrotliDecoderState, DecoderFree> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  // A null instance is treated as allocation failure and thrown, unlike stream errors, which
  // return nullopt.
  if (!decoder) throw std::bad_alloc();

  std::vector<std::uint8_t> out;
  out.reserve(first_capacity);
  std::array<std::uint8_t, kWorkingSize> input{};
  std::array<std::uint8_t, kWorkingSize> output{};
  std::size_t consumed = 0;  // bytes of `stream` copied into the input buffer so far
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = input.data();

  for (;;) {
    // The input chunk is refilled only once the decoder has taken all of it; a 10000-byte stream
    // is copied in as 4096, 4096 and 1808 bytes.
    if (avail_in == 0 && consumed < stream.size()) {
      avail_in = std::min(kWorkingSize, stream.size() - consumed);
      std::copy_n(stream.data() + consumed, avail_in, input.data());
      consumed += avail_in;
      next_in = input.data();
    }
    std::size_t avail_out = output.size();
    std::uint8_t* next_out = output.data();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // What the decoder wrote this round, up to 4096 bytes, is appended before the result is
    // examined, so output from a NEEDS_MORE_OUTPUT round is kept.
    out.insert(out.end(), output.data(), next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream make it something other than one stream.
        if (avail_in != 0 || consumed != stream.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == stream.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace kwenlo::compress
