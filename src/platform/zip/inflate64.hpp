#pragma once
// Decoder for Deflate64 ("enhanced deflate", ZIP method 9). zlib and ISA-L decode only plain
// deflate, so this one is our own: plain deflate with a 64 KiB window, length code 285 meaning
// 3 + 16 extra bits, and distance codes 30 and 31.
#include "platform/base/result.hpp"
#include "platform/zip/pieces.hpp"

namespace kwenlo::zip {

enum class DeflateVariant { Deflate, Deflate64 };

// Decodes the stream, handing its content to `out` in pieces; only the last 64 KiB are held.
// Fails with "invalid deflate64" on damaged or cut-short data, or with the text of a failed
// read of the input or of `out`'s first failure. The plain variant exists so that the decoder
// can be checked against zlib.
Result<void> inflate64(CompressedPieces& in, const PieceSink& out,
                       DeflateVariant variant = DeflateVariant::Deflate64);

}  // namespace kwenlo::zip
