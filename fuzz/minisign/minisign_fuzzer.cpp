// minisign files from arbitrary bytes. The input up to its first NUL is read as the base64
// text of a signature file and checked against the rest as the signed data, with the built-in
// updater key (whose secret half this code has never seen, so nothing may ever verify); the
// whole input is also read as a public-key file. No reading may crash, and every failure has
// a text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "lib/context/build_settings.hpp"
#include "platform/crypto/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kwenlo;
  static const auto key = crypto::minisign_public_key(settings::kUpdaterPubkey);
  if (!key) std::abort();
  const auto* end = data + size;
  const auto* split = std::find(data, end, std::uint8_t{0});
  const std::string_view signature(reinterpret_cast<const char*>(data),
                                   static_cast<std::size_t>(split - data));
  const std::span<const std::uint8_t> signed_data(split == end ? end : split + 1, end);
  auto verified = crypto::minisign_verify(*key, signature, signed_data);
  if (verified || verified.error().empty()) std::abort();

  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  auto other = crypto::minisign_public_key(whole);
  if (!other && other.error().empty()) std::abort();
  if (other) {
    auto checked = crypto::minisign_verify(*other, signature, signed_data);
    if (!checked && checked.error().empty()) std::abort();
  }
  return 0;
}
