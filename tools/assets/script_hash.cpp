/*
 * Produces CSP hash sources with OpenSSL: EVP_Digest computes SHA-256 and EVP_EncodeBlock
 * base64-encodes the digest.
 */
#include "script_hash.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <stdexcept>

namespace kwenlo::assetgen {

std::string csp_sha256(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  // A 32-byte digest needs 4 * 11 = 44 base64 characters, plus the terminating null that
  // EVP_EncodeBlock writes.
  std::array<char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> base64{};
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest.data(),
                                     static_cast<int>(digest.size()));
  return "'sha256-" + std::string(base64.data(), static_cast<std::size_t>(length)) + "'";
}

std::string script_file_sha256(std::string_view bytes) {
  std::string normalized;
  normalized.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Only a CR directly before an LF is dropped: a\r\nb becomes a\nb, while a lone CR stays.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    normalized.push_back(bytes[i]);
  }
  return csp_sha256(normalized);
}

}  // namespace kwenlo::assetgen
