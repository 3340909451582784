// SHA-256 through libgcrypt: the web engine loads it into every process of the program anyway,
// so hashing adds no library to the start, and its SHA-256 uses the processor's SHA extensions.
#include <gcrypt.h>

#include <array>
#include <new>

#include "platform/hash/sha256.hpp"

namespace kwenlo::hash {
namespace {

constexpr std::size_t kDigestLength = 32;

std::string to_hex(const unsigned char* digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(kDigestLength * 2);
  for (std::size_t i = 0; i < kDigestLength; ++i) {
    hex.push_back(kDigits[digest[i] >> 4]);
    hex.push_back(kDigits[digest[i] & 0x0f]);
  }
  return hex;
}

// The library's own set-up, before its first use in this program, done once whichever thread
// hashes first (the engine may have done it already).
void ensure_ready() {
  static const bool ready = gcry_check_version(nullptr) != nullptr;
  (void)ready;
}

}  // namespace

struct Sha256::State {
  gcry_md_hd_t handle = nullptr;
  ~State() { gcry_md_close(handle); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  ensure_ready();
  // Opening a digest of a built-in algorithm fails only when memory is out.
  if (gcry_md_open(&state_->handle, GCRY_MD_SHA256, 0) != 0) throw std::bad_alloc();
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  gcry_md_write(state_->handle, bytes.data(), bytes.size());
}

std::string Sha256::finish_hex() {
  return to_hex(gcry_md_read(state_->handle, GCRY_MD_SHA256));
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  ensure_ready();
  std::array<unsigned char, kDigestLength> digest{};
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), bytes.data(), bytes.size());
  return to_hex(digest.data());
}

}  // namespace kwenlo::hash
