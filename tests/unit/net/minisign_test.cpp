// Minisign verification with keys and signatures made by the test through libsodium.
#include "platform/crypto/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "support/net/minisign_signer.hpp"

namespace kwenlo::crypto {
namespace {

std::string base64_text(std::string_view text) {
  // The encoded length includes the terminating NUL. pop_back drops it, so the string holds only
  // base64 characters.
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                    text.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

TEST(Minisign, GoodSignaturesVerifyAndEveryAlterationFails) {
  kwenlo::testing::MinisignSigner signer;
  kwenlo::testing::MinisignSigner other;
  const std::vector<std::uint8_t> package{'p', 'a', 'c', 'k', 'a', 'g', 'e'};
  auto key = minisign_public_key(signer.public_key_base64());
  ASSERT_TRUE(key) << key.error();
  // Signatures verify both with the package prehashed and without.
  for (bool prehashed : {true, false}) {
    EXPECT_TRUE(minisign_verify(*key, signer.sign_base64(package, prehashed), package));
  }
  auto tampered = package;
  // Flipping one bit of the first byte is enough to alter the package.
  tampered[0] ^= 1;
  const auto signature = signer.sign_base64(package);
  // Each failure has its own text: altered content, a different signing key, input that is not a
  // signature file, and text that is not base64.
  EXPECT_EQ(minisign_verify(*key, signature, tampered).error(),
            "the update package's signature does not verify");
  EXPECT_EQ(minisign_verify(*key, other.sign_base64(package), package).error(),
            "the update was signed with another key than the configured public key");
  EXPECT_EQ(minisign_verify(*key, "", package).error(),
            "invalid update signature: not a minisign signature file");
  EXPECT_EQ(minisign_verify(*key, "@@@", package).error(),
            "invalid update signature: not valid base64");
}

TEST(Minisign, TrustedCommentIsBoundToTheSignature) {
  kwenlo::testing::MinisignSigner signer;
  const std::vector<std::uint8_t> package{1, 2, 3};
  auto key = minisign_public_key(signer.public_key_base64());
  ASSERT_TRUE(key);
  // Decode the signature file, change its trusted comment, encode it again.
  const auto encoded = signer.sign_base64(package);
  // The decoded form is shorter than its base64, so a buffer of the encoded size is always enough.
  std::vector<unsigned char> raw(encoded.size());
  size_t length = 0;
  ASSERT_EQ(sodium_base642bin(raw.data(), raw.size(), encoded.data(), encoded.size(), nullptr,
                              &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  std::string file(raw.begin(), raw.begin() + length);
  const auto at = file.find("timestamp:");
  // Ten characters are replaced by ten, so only the content of the trusted comment changes, not
  // the file's layout.
  file.replace(at, 10, "timestamp!");
  EXPECT_EQ(minisign_verify(*key, base64_text(file), package).error(),
            "the update signature's trusted comment does not verify");
}

TEST(Minisign, PublicKeyFileIsChecked) {
  // Each of these inputs fails as a public key file, in a different part of its format.
  EXPECT_FALSE(minisign_public_key(""));
  EXPECT_FALSE(minisign_public_key(base64_text("untrusted comment: x\nnot base64!\n")));
  EXPECT_FALSE(minisign_public_key(base64_text("no comment\nRWQ=\n")));
}

TEST(Minisign, TheBuiltInKeyReads) {
  // The deployment's key from the build settings must be a readable minisign key.
  std::FILE* file = std::fopen(KWENLO_SOURCE_DIR "/cmake/updater.pub", "r");
  ASSERT_NE(file, nullptr);
  char text[512] = {};
  // At most 511 bytes are read, which leaves the zero-filled last byte in place.
  const auto n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  // Only the bytes actually read are kept. The trailing newlines and carriage returns are then
  // stripped before parsing.
  std::string key(text, n);
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  EXPECT_TRUE(minisign_public_key(key)) << minisign_public_key(key).error();
}

}  // namespace
}  // namespace kwenlo::crypto
