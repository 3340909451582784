#include "platform/zip/decode.hpp"

#include <bzlib.h>
#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include <fmt/format.h>

#include "platform/zip/inflate64.hpp"

namespace kwenlo::zip {
namespace {

constexpr std::size_t kChunk = 256 * 1024;

// The largest dictionary (LZMA, XZ) or window (Zstandard) an entry may ask for, whatever its
// recorded size. The decoders set it aside in one piece, so a header asking for gigabytes must
// not be believed just because the entry also claims gigabytes of content. 128 MiB is twice the
// dictionary of the strongest standard LZMA and XZ settings (64 MiB) and the window of the
// strongest Zstandard ones (128 MiB); the web application's bundles are a few MiB.
constexpr std::uint64_t kMaxDictionaryBytes = 128ull << 20;
constexpr int kMaxZstdWindowLog = 27;  // 2^27 = kMaxDictionaryBytes
static_assert((std::uint64_t{1} << kMaxZstdWindowLog) == kMaxDictionaryBytes);

std::uint64_t mebibytes_up(std::uint64_t bytes) {
  return (bytes + (1u << 20) - 1) >> 20;
}

// No entry may produce more than its recorded size: a server can send anything, and an entry
// that claims 1,000 bytes must not fill memory or the disk with gigabytes. One byte beyond the
// recorded size is room enough to see that an entry runs over.
std::size_t output_limit(const DecodeInput& input) {
  std::uint64_t limit = std::min<std::uint64_t>(input.declared_size, SIZE_MAX - 1);
  return static_cast<std::size_t>(limit) + 1;
}

// How much room to set aside before decoding: the recorded size when it is plausible for the
// compressed length, so that a lying header cannot make us reserve gigabytes up front.
std::size_t initial_capacity(const DecodeInput& input, std::uint64_t max_ratio) {
  std::uint64_t plausible = static_cast<std::uint64_t>(input.data.size()) * max_ratio + 4096;
  return static_cast<std::size_t>(std::min<std::uint64_t>(input.declared_size, plausible));
}

// Makes room for up to `min_free` more bytes at the end of `out`, never beyond `limit`, and
// returns where they start; the vector grows geometrically.
std::uint8_t* grow(std::vector<std::uint8_t>& out, std::size_t used, std::size_t min_free,
                   std::size_t limit) {
  if (out.size() < used + min_free && out.size() < limit) {
    out.resize(std::min(limit, std::max(used + min_free, out.size() + out.size() / 2)));
  }
  return out.data() + used;
}

Result<void> decode_stored(const DecodeInput& input, std::vector<std::uint8_t>& out) {
  if (input.data.size() > input.declared_size) return fail(std::string(kLongerThanRecorded));
  out.assign(input.data.begin(), input.data.end());
  return {};
}

Result<void> inflate_zlib(const DecodeInput& input, std::vector<std::uint8_t>& out) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return fail("out of memory");
  std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&stream, &inflateEnd);
  stream.next_in = const_cast<Bytef*>(input.data.data());
  std::size_t remaining = input.data.size();
  std::size_t used = 0;
  const std::size_t limit = output_limit(input);
  out.clear();
  out.reserve(initial_capacity(input, 64));
  for (;;) {
    std::uint8_t* dest = grow(out, used, kChunk, limit);
    if (used == limit) return fail(std::string(kLongerThanRecorded));
    auto avail = static_cast<uInt>(std::min<std::size_t>(out.size() - used, 1u << 30));
    stream.next_out = dest;
    stream.avail_out = avail;
    auto in_now = static_cast<uInt>(std::min<std::size_t>(remaining, 1u << 30));
    stream.avail_in = in_now;
    int rc = inflate(&stream, Z_NO_FLUSH);
    remaining -= in_now - stream.avail_in;
    used += avail - stream.avail_out;
    if (used == limit) return fail(std::string(kLongerThanRecorded));
    if (rc == Z_STREAM_END) break;
    if (rc == Z_MEM_ERROR) return fail("out of memory");
    if (rc != Z_OK && rc != Z_BUF_ERROR) return fail("corrupt deflate stream");
    if (rc == Z_BUF_ERROR && remaining == 0 && stream.avail_out != 0) {
      return fail("corrupt deflate stream");
    }
  }
  out.resize(used);
  return {};
}

// libdeflate decodes a whole buffer at once and is faster than zlib; it needs the output size
// up front, so it is used when the recorded size can be believed and zlib takes over when not.
Result<void> decode_deflate(const DecodeInput& input, std::vector<std::uint8_t>& out) {
  // A recorded size beyond what is usual for the compressed length is decoded by the growing
  // decoder, so that a lying header cannot make us fill gigabytes of zeros up front.
  constexpr std::uint64_t kUsualRatio = 64;
  if (input.declared_size > static_cast<std::uint64_t>(input.data.size()) * kUsualRatio + 65536) {
    return inflate_zlib(input, out);
  }
  auto capacity = static_cast<std::size_t>(input.declared_size);
  std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> d(
      libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
  if (!d) return fail("out of memory");
  out.resize(capacity);
  std::size_t produced = 0;
  libdeflate_result rc = libdeflate_deflate_decompress(
      d.get(), input.data.data(), input.data.size(), out.data(), capacity, &produced);
  if (rc == LIBDEFLATE_SUCCESS) {
    out.resize(produced);
    return {};
  }
  if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) return fail(std::string(kLongerThanRecorded));
  return fail("corrupt deflate stream");
}

Result<void> decode_deflate64(const DecodeInput& input, std::vector<std::uint8_t>& out) {
  out.clear();
  out.reserve(initial_capacity(input, 1032 * 2));
  return inflate64(input.data, out, DeflateVariant::Deflate64, output_limit(input) - 1);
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

Result<void> decode_bzip2(const DecodeInput& input, std::vector<std::uint8_t>& out) {
  bz_stream stream{};
  int init = BZ2_bzDecompressInit(&stream, 0, 0);
  if (init != BZ_OK) return fail(bzip2_error_text(init));
  std::unique_ptr<bz_stream, decltype(&BZ2_bzDecompressEnd)> guard(&stream, &BZ2_bzDecompressEnd);
  stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(input.data.data()));
  std::size_t remaining = input.data.size();
  std::size_t used = 0;
  const std::size_t limit = output_limit(input);
  out.clear();
  out.reserve(initial_capacity(input, 64));
  for (;;) {
    std::uint8_t* dest = grow(out, used, kChunk, limit);
    if (used == limit) return fail(std::string(kLongerThanRecorded));
    auto avail = static_cast<unsigned>(std::min<std::size_t>(out.size() - used, 1u << 30));
    auto in_now = static_cast<unsigned>(std::min<std::size_t>(remaining, 1u << 30));
    stream.next_out = reinterpret_cast<char*>(dest);
    stream.avail_out = avail;
    stream.avail_in = in_now;
    int rc = BZ2_bzDecompress(&stream);
    remaining -= in_now - stream.avail_in;
    used += avail - stream.avail_out;
    if (used == limit) return fail(std::string(kLongerThanRecorded));
    if (rc == BZ_STREAM_END) break;
    if (rc != BZ_OK) return fail(bzip2_error_text(rc));
    if (remaining == 0 && stream.avail_out != 0) {
      return fail("decompression not finished but EOF reached");
    }
  }
  out.resize(used);
  return {};
}

// Runs a liblzma decoder over the whole input. `end_failure` is the text for input that ends
// before the stream does; `data_failure` the text for damaged data.
Result<void> run_lzma(lzma_stream& stream, const DecodeInput& input, std::size_t skip,
                      std::vector<std::uint8_t>& out, const char* data_failure,
                      const char* end_failure) {
  std::unique_ptr<lzma_stream, decltype(&lzma_end)> guard(&stream, &lzma_end);
  stream.next_in = input.data.data() + skip;
  stream.avail_in = input.data.size() - skip;
  std::size_t used = 0;
  const std::size_t limit = output_limit(input);
  out.clear();
  out.reserve(initial_capacity(input, 64));
  for (;;) {
    std::uint8_t* dest = grow(out, used, kChunk, limit);
    if (used == limit) return fail(std::string(kLongerThanRecorded));
    std::size_t avail = out.size() - used;
    stream.next_out = dest;
    stream.avail_out = avail;
    lzma_ret rc = lzma_code(&stream, LZMA_FINISH);
    used += avail - stream.avail_out;
    if (used == limit) return fail(std::string(kLongerThanRecorded));
    if (rc == LZMA_STREAM_END) break;
    if (rc == LZMA_OK) continue;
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
  out.resize(used);
  return {};
}

// ZIP stores LZMA as: version (2 bytes), properties size (2 bytes, little-endian), the
// properties, then raw LZMA1 data; flag bit 1 says an end marker closes it, else the recorded
// size does.
Result<void> decode_lzma(const DecodeInput& input, std::vector<std::uint8_t>& out) {
  constexpr const char* kInvalid = "Invalid LZMA stream";
  const auto& data = input.data;
  if (data.size() < 4) return fail(kInvalid);
  std::size_t props_size = data[2] | (data[3] << 8);
  if (props_size != 5 || data.size() < 4 + props_size) return fail(kInvalid);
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
      input.declared_size, LZMA_DICT_SIZE_MIN, std::max(options->dict_size, LZMA_DICT_SIZE_MIN));
  if (dictionary > kMaxDictionaryBytes) {
    return fail(fmt::format(
        "the entry needs an LZMA dictionary of {} MiB; this reader allows at most {} MiB",
        mebibytes_up(dictionary), kMaxDictionaryBytes >> 20));
  }
  options->dict_size = static_cast<std::uint32_t>(dictionary);
  bool end_marker = (input.flags & 0x0002) != 0;
  // An unknown size requires the end marker; a known one still tolerates it at its end.
  std::uint64_t size = end_marker ? UINT64_MAX : input.declared_size;
  options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  options->ext_size_low = static_cast<std::uint32_t>(size);
  options->ext_size_high = static_cast<std::uint32_t>(size >> 32);
  std::array<lzma_filter, 2> chain = {lzma_filter{LZMA_FILTER_LZMA1EXT, options.get()},
                                      lzma_filter{LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_ret init = lzma_raw_decoder(&stream, chain.data());
  if (init == LZMA_MEM_ERROR) return fail("out of memory");
  if (init != LZMA_OK) return fail(kInvalid);
  return run_lzma(stream, input, 4 + props_size, out, kInvalid, kInvalid);
}

Result<void> decode_xz(const DecodeInput& input, std::vector<std::uint8_t>& out) {
  lzma_stream stream = LZMA_STREAM_INIT;
  // The library reads the dictionary size from the stream itself, so it is bounded by a memory
  // limit: the largest dictionary allowed plus room for the decoder's own state (tens of KiB).
  constexpr std::uint64_t kMemoryLimit = kMaxDictionaryBytes + (1u << 20);
  lzma_ret init = lzma_stream_decoder(&stream, kMemoryLimit, LZMA_CONCATENATED);
  if (init != LZMA_OK) return fail("out of memory");
  return run_lzma(stream, input, 0, out, "corrupt xz stream", "premature eof");
}

Result<void> decode_zstd(const DecodeInput& input, std::vector<std::uint8_t>& out) {
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> ctx(ZSTD_createDCtx(), &ZSTD_freeDCtx);
  if (!ctx) return fail("out of memory");
  // The window never needs to exceed the content; the usual settings' windows (8 MiB) are
  // allowed whatever the recorded size, so that streamed frames of small files still decode,
  // and no recorded size allows more than the fixed ceiling.
  int window_log = 23;
  while (window_log < kMaxZstdWindowLog && (std::uint64_t{1} << window_log) < input.declared_size) {
    ++window_log;
  }
  ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, window_log);
  ZSTD_inBuffer in{input.data.data(), input.data.size(), 0};
  std::size_t used = 0;
  std::size_t last = 0;
  const std::size_t limit = output_limit(input);
  out.clear();
  out.reserve(initial_capacity(input, 64));
  bool produced_all = false;
  while (!produced_all) {
    grow(out, used, kChunk, limit);
    if (used == limit) return fail(std::string(kLongerThanRecorded));
    ZSTD_outBuffer dest{out.data(), out.size(), used};
    last = ZSTD_decompressStream(ctx.get(), &dest, &in);
    used = dest.pos;
    if (used == limit) return fail(std::string(kLongerThanRecorded));
    if (ZSTD_getErrorCode(last) == ZSTD_error_frameParameter_windowTooLarge) {
      return fail(fmt::format(
          "the entry needs a Zstandard window larger than {} MiB, the most this reader allows "
          "for it",
          std::uint64_t{1} << (window_log - 20)));
    }
    if (ZSTD_isError(last)) return fail(ZSTD_getErrorName(last));
    // Done when the input is used up and the decoder holds nothing back.
    produced_all = in.pos == in.size && dest.pos < dest.size;
  }
  if (last != 0) return fail("incomplete frame");
  out.resize(used);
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

Result<void> decode_entry(const DecodeInput& input, std::vector<std::uint8_t>& out) {
  try {
    switch (static_cast<Method>(input.method)) {
      case Method::Stored:
        return decode_stored(input, out);
      case Method::Deflate:
        return decode_deflate(input, out);
      case Method::Deflate64:
        return decode_deflate64(input, out);
      case Method::Bzip2:
        return decode_bzip2(input, out);
      case Method::Lzma:
        return decode_lzma(input, out);
      case Method::Zstd:
        return decode_zstd(input, out);
      case Method::Xz:
        return decode_xz(input, out);
    }
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::length_error&) {
    return fail("out of memory");
  }
  return fail("unsupported Zip archive: Compression method not supported");
}

}  // namespace kwenlo::zip
