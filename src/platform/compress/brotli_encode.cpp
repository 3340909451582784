// The Brotli encoder, apart from the decoder: only build tools and tests encode, and the program,
// which only decodes, then links without the encoder's library.
#include <brotli/encode.h>

#include <stdexcept>

#include "platform/compress/brotli.hpp"

namespace kwenlo::compress {

std::vector<std::uint8_t> brotli_encode(std::span<const std::uint8_t> data, int quality,
                                        int window_bits) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()));
  std::size_t size = out.size();
  if (out.empty() || !BrotliEncoderCompress(quality, window_bits, BROTLI_MODE_GENERIC, data.size(),
                                            data.data(), &size, out.data())) {
    throw std::runtime_error("brotli: encoding failed");
  }
  out.resize(size);
  return out;
}

}  // namespace kwenlo::compress
