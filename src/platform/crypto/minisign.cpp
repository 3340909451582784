/*
 * Reads a minisign public key and checks a minisign signature file against given data, using
 * libsodium for base64, BLAKE2b and Ed25519. Both inputs arrive as base64 text that decodes to a
 * minisign text file split into lines. The key yields an 8-byte key id and a 32-byte key; the
 * signature file yields a signature over the data and a global signature over that signature plus
 * the trusted comment.
 */
#include "platform/crypto/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kwenlo::crypto {
namespace {

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // Room for the decoded bytes: every 4 characters give at most 3 bytes, plus 3 spare, so 56
  // characters allow 45 bytes.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // CR and LF are skipped inside the text, and stopping before the last character makes the whole
  // input invalid.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return fail("not valid base64");
  }
  out.resize(length);
  return out;
}

// Splits on LF, drops one trailing CR per line, and adds no empty last line after a final newline:
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Result<std::string> decode_file(std::string_view base64_file) {
  auto bytes = decode_base64(base64_file);
  if (!bytes) return fail(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

// sodium_init may be called repeatedly and returns a negative value only on failure, so each
// public entry calls it.
bool ensure_sodium() {
  return sodium_init() >= 0;
}

}  // namespace

Result<MinisignPublicKey> minisign_public_key(std::string_view base64_file) {
  constexpr std::string_view kFail = "invalid updater public key: ";
  if (!ensure_sodium()) return fail("the cryptography library could not start");
  auto file = decode_file(base64_file);
  if (!file) return fail(std::string(kFail) + file.error());
  const auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) {
    return fail(std::string(kFail) + "not a minisign public key file");
  }
  auto key = decode_base64(lines[1]);
  // A decoded key is 42 bytes: the two-byte tag "Ed", an 8-byte key id, then the 32-byte Ed25519
  // public key.
  if (!key || key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd') {
    return fail(std::string(kFail) + "not an Ed25519 minisign key");
  }
  MinisignPublicKey result{};
  std::copy_n(key->begin() + 2, 8, result.key_id);
  std::copy_n(key->begin() + 10, 32, result.key);
  return result;
}

Result<void> minisign_verify(const MinisignPublicKey& key, std::string_view base64_signature,
                             std::span<const std::uint8_t> data) {
  constexpr std::string_view kFail = "invalid update signature: ";
  if (!ensure_sodium()) return fail("the cryptography library could not start");
  auto file = decode_file(base64_signature);
  if (!file) return fail(std::string(kFail) + file.error());
  const auto lines = lines_of(*file);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with(kTrusted)) {
    return fail(std::string(kFail) + "not a minisign signature file");
  }
  auto signature = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // The signature line decodes to 74 bytes (two-byte tag, 8-byte key id, 64-byte signature); the
  // global signature line decodes to 64 bytes.
  if (!signature || signature->size() != 74 || !global || global->size() != 64) {
    return fail(std::string(kFail) + "not a minisign signature file");
  }
  // Tag "ED" means the signature covers a 64-byte BLAKE2b digest of the data; "Ed" means it covers
  // the raw data.
  const bool prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
  const bool plain = (*signature)[0] == 'E' && (*signature)[1] == 'd';
  if (!prehashed && !plain) return fail(std::string(kFail) + "unknown signature algorithm");
  if (!std::equal(key.key_id, key.key_id + 8, signature->begin() + 2)) {
    return fail("the update was signed with another key than the configured public key");
  }
  const std::uint8_t* sig = signature->data() + 10;
  int verified = -1;
  if (prehashed) {
    std::uint8_t digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(sig, digest, sizeof digest, key.key);
  } else {
    verified = crypto_sign_verify_detached(sig, data.data(), data.size(), key.key);
  }
  if (verified != 0) return fail("the update package's signature does not verify");
  // The trusted comment is bound to the signature by a second signature over both.
  const std::string_view comment = lines[2].substr(kTrusted.size());
  std::vector<std::uint8_t> signed_comment(sig, sig + 64);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                  key.key) != 0) {
    return fail("the update signature's trusted comment does not verify");
  }
  return {};
}

}  // namespace kwenlo::crypto
