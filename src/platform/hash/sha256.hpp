#pragma once
// SHA-256 digests as lower-case hexadecimal text.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kwenlo::hash {

// The 64 lower-case hex digits of the SHA-256 digest of `bytes`; never fails.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// The same digest over bytes that arrive in pieces, so that a large file can be hashed while it
// is read instead of being held whole first.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything given so far, as `sha256_hex` writes it; ends the hashing.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kwenlo::hash
