#include "platform/zip/inflate64.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace kwenlo::zip {
namespace {

constexpr int kMaxBits = 15;
constexpr int kMaxLitLen = 288;
constexpr int kMaxDist = 32;

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint32_t, 32> kDistBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistExtra = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3, 4,
                                                     4,  5,  5,  6,  6,  7,  7,  8,  8,  9, 9,
                                                     10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

struct Failure {};
// A failure with a text of its own: the input could not be read, or the content was refused.
struct Stopped {
  std::string text;
};

// The compressed pieces read a bit or a byte at a time.
class BitReader {
 public:
  explicit BitReader(CompressedPieces& in) : in_(in) {}

  std::uint32_t bits(int n) {
    while (count_ < n) {
      buffer_ |= static_cast<std::uint64_t>(byte()) << count_;
      count_ += 8;
    }
    auto value = static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << n) - 1));
    buffer_ >>= n;
    count_ -= n;
    return value;
  }

  // Drops the bits left of the current byte.
  void align() {
    buffer_ = 0;
    count_ = 0;
  }

  std::uint8_t byte() {
    if (at_ == piece_.size()) fetch();
    return piece_[at_++];
  }

  // Hands the next `n` whole bytes to `put`, as many at a time as the pieces allow.
  template <class Put>
  void take(std::size_t n, Put&& put) {
    while (n > 0) {
      if (at_ == piece_.size()) fetch();
      const std::size_t part = std::min(n, piece_.size() - at_);
      put(piece_.subspan(at_, part));
      at_ += part;
      n -= part;
    }
  }

 private:
  void fetch() {
    auto piece = in_.next();
    if (!piece) throw Stopped{piece.error()};
    if (piece->empty()) throw Failure{};  // the data ends inside the stream
    piece_ = *piece;
    at_ = 0;
  }

  CompressedPieces& in_;
  std::span<const std::uint8_t> piece_;
  std::size_t at_ = 0;
  std::uint64_t buffer_ = 0;
  int count_ = 0;
};

// The decoded content: the last 64 KiB stay for matches to copy from, and what lies before
// them goes to the sink whenever the buffer fills.
class Window {
 public:
  explicit Window(const PieceSink& out) : buffer_(kHistory + kSpare), out_(out) {}

  void literal(std::uint8_t value) {
    make_room(1);
    buffer_[end_++] = value;
  }

  void append(std::span<const std::uint8_t> bytes) {
    make_room(bytes.size());
    std::memcpy(buffer_.data() + end_, bytes.data(), bytes.size());
    end_ += bytes.size();
  }

  void copy(std::size_t distance, std::size_t length) {
    make_room(length);
    if (distance > end_) throw Failure{};  // before the start of the content
    std::uint8_t* data = buffer_.data();
    const std::size_t from = end_ - distance;
    if (distance >= length) {
      std::memcpy(data + end_, data + from, length);
    } else {
      for (std::size_t i = 0; i < length; ++i) data[end_ + i] = data[from + i];
    }
    end_ += length;
  }

  // Hands on what has not been handed on yet.
  void flush() {
    if (end_ == handed_) return;
    if (auto taken = out_(std::span(buffer_).subspan(handed_, end_ - handed_)); !taken) {
      throw Stopped{taken.error()};
    }
    handed_ = end_;
  }

 private:
  static constexpr std::size_t kHistory = 65536;     // the farthest a Deflate64 match reaches
  static constexpr std::size_t kSpare = 128 * 1024;  // at least the longest match or stored run

  void make_room(std::size_t n) {
    if (end_ + n <= buffer_.size()) return;
    flush();
    // Only the history stays; a slide happens only once more than the history is held.
    std::memmove(buffer_.data(), buffer_.data() + end_ - kHistory, kHistory);
    end_ = handed_ = kHistory;
  }

  std::vector<std::uint8_t> buffer_;
  std::size_t end_ = 0;
  std::size_t handed_ = 0;
  const PieceSink& out_;
};

// Canonical Huffman code, decoded one bit at a time: small and sufficient for a method that
// bundles rarely use.
struct Huffman {
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::array<std::uint16_t, kMaxLitLen> symbol{};

  // Returns 0 for a complete code, > 0 for an incomplete one, < 0 for an over-subscribed one.
  int build(const std::uint8_t* lengths, int n) {
    count.fill(0);
    for (int s = 0; s < n; ++s) ++count[lengths[s]];
    if (count[0] == n) return 0;
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
      left <<= 1;
      left -= count[len];
      if (left < 0) return left;
    }
    std::array<std::uint16_t, kMaxBits + 1> offsets{};
    for (int len = 1; len < kMaxBits; ++len) offsets[len + 1] = offsets[len] + count[len];
    for (int s = 0; s < n; ++s) {
      if (lengths[s] != 0) symbol[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
    return left;
  }

  int decode(BitReader& reader) const {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>(reader.bits(1));
      int n = count[len];
      if (code - n < first) return symbol[index + (code - first)];
      index += n;
      first += n;
      first <<= 1;
      code <<= 1;
    }
    throw Failure{};
  }
};

// A literal/length or distance code may be incomplete only when it has a single code.
void require_usable(int left, const Huffman& h, int n) {
  if (left < 0 || (left > 0 && n - h.count[0] != 1)) throw Failure{};
}

class Inflater {
 public:
  Inflater(CompressedPieces& in, const PieceSink& out, DeflateVariant v)
      : reader_(in), window_(out), deflate64_(v == DeflateVariant::Deflate64) {}

  void run() {
    bool last = false;
    while (!last) {
      last = reader_.bits(1) == 1;
      switch (reader_.bits(2)) {
        case 0:
          stored();
          break;
        case 1:
          fixed();
          break;
        case 2:
          dynamic();
          break;
        default:
          throw Failure{};
      }
    }
    window_.flush();
  }

 private:
  void stored() {
    reader_.align();
    unsigned len = reader_.byte();
    len |= reader_.byte() << 8;
    unsigned nlen = reader_.byte();
    nlen |= reader_.byte() << 8;
    if (len != (~nlen & 0xffffu)) throw Failure{};
    reader_.take(len, [this](std::span<const std::uint8_t> data) { window_.append(data); });
  }

  void fixed() {
    std::array<std::uint8_t, kMaxLitLen + kMaxDist> lengths{};
    int s = 0;
    for (; s < 144; ++s) lengths[s] = 8;
    for (; s < 256; ++s) lengths[s] = 9;
    for (; s < 280; ++s) lengths[s] = 7;
    for (; s < kMaxLitLen; ++s) lengths[s] = 8;
    for (int d = 0; d < kMaxDist; ++d) lengths[kMaxLitLen + d] = 5;
    Huffman lit, dist;
    lit.build(lengths.data(), kMaxLitLen);
    dist.build(lengths.data() + kMaxLitLen, kMaxDist);
    codes(lit, dist);
  }

  void dynamic() {
    static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
    int nlen = static_cast<int>(reader_.bits(5)) + 257;
    int ndist = static_cast<int>(reader_.bits(5)) + 1;
    int ncode = static_cast<int>(reader_.bits(4)) + 4;
    if (nlen > 286 || (!deflate64_ && ndist > 30)) throw Failure{};
    std::array<std::uint8_t, kMaxLitLen + kMaxDist> lengths{};
    for (int i = 0; i < ncode; ++i) lengths[kOrder[i]] = static_cast<std::uint8_t>(reader_.bits(3));
    Huffman lencode;
    if (lencode.build(lengths.data(), 19) != 0) throw Failure{};
    lengths.fill(0);
    int index = 0;
    while (index < nlen + ndist) {
      int sym = lencode.decode(reader_);
      if (sym < 16) {
        lengths[index++] = static_cast<std::uint8_t>(sym);
        continue;
      }
      std::uint8_t value = 0;
      int repeat = 0;
      if (sym == 16) {
        if (index == 0) throw Failure{};
        value = lengths[index - 1];
        repeat = 3 + static_cast<int>(reader_.bits(2));
      } else if (sym == 17) {
        repeat = 3 + static_cast<int>(reader_.bits(3));
      } else {
        repeat = 11 + static_cast<int>(reader_.bits(7));
      }
      if (index + repeat > nlen + ndist) throw Failure{};
      while (repeat-- > 0) lengths[index++] = value;
    }
    if (lengths[256] == 0) throw Failure{};
    Huffman lit, dist;
    require_usable(lit.build(lengths.data(), nlen), lit, nlen);
    require_usable(dist.build(lengths.data() + nlen, ndist), dist, ndist);
    codes(lit, dist);
  }

  void codes(const Huffman& lit, const Huffman& dist) {
    for (;;) {
      int sym = lit.decode(reader_);
      if (sym < 256) {
        window_.literal(static_cast<std::uint8_t>(sym));
        continue;
      }
      if (sym == 256) return;
      sym -= 257;
      if (sym >= 29) throw Failure{};
      std::size_t length;
      if (sym == 28 && deflate64_) {
        length = 3 + reader_.bits(16);
      } else {
        length = kLengthBase[sym] + reader_.bits(kLengthExtra[sym]);
      }
      int dsym = dist.decode(reader_);
      if (dsym >= (deflate64_ ? 32 : 30)) throw Failure{};
      std::size_t distance = kDistBase[dsym] + reader_.bits(kDistExtra[dsym]);
      window_.copy(distance, length);
    }
  }

  BitReader reader_;
  Window window_;
  bool deflate64_;
};

}  // namespace

Result<void> inflate64(CompressedPieces& in, const PieceSink& out, DeflateVariant variant) {
  try {
    Inflater(in, out, variant).run();
  } catch (const Failure&) {
    return fail("invalid deflate64");
  } catch (const Stopped& stopped) {
    return fail(stopped.text);
  }
  return {};
}

}  // namespace kwenlo::zip
