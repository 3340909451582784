/*
 * Maps GLib certificate flags to a single text naming the cause.
 */
#include "platform/net/tls_failure.hpp"

#include <array>
#include <utility>

namespace kwenlo::net {

std::string tls_failure_text(GTlsCertificateFlags flags) {
  static constexpr std::array<std::pair<GTlsCertificateFlags, const char*>, 6> kCauses{{
      {G_TLS_CERTIFICATE_UNKNOWN_CA,
       "TLS certificate not trusted: unknown issuer or self-signed"},
      {G_TLS_CERTIFICATE_REVOKED, "TLS certificate revoked"},
      {G_TLS_CERTIFICATE_EXPIRED, "TLS certificate expired"},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, "TLS certificate not yet valid"},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, "TLS certificate issued for another host"},
      {G_TLS_CERTIFICATE_INSECURE, "TLS certificate uses an insecure algorithm"},
  }};
  // With UNKNOWN_CA and EXPIRED both set, the unknown-issuer text is returned. Flags matching none
  // of the six, such as GENERIC_ERROR alone, fall through to the general text.
  for (const auto& [flag, text] : kCauses) {
    if ((flags & flag) != 0) return text;
  }
  return "TLS certificate not acceptable";
}

}  // namespace kwenlo::net
