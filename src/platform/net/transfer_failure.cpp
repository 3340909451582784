/*
 * Turns a curl result code into the text reported for a failed transfer. A certificate failure
 * goes through OpenSSL's verification result, converted to GLib flags so that tls_failure_text
 * supplies the text. A refused connection names the host from the effective URL and the system's
 * error. Other codes use the transfer's error buffer or curl's own description.
 */
#include "platform/net/transfer_failure.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <openssl/x509_vfy.h>

#include <cstring>

#include "platform/net/tls_failure.hpp"

namespace kwenlo::net {
namespace {

// OpenSSL's verification result, in the terms of GLib's certificate flags that the texts use.
// curl checks the host name only after the chain verified, and then leaves the result unset
// (X509_V_OK, or X509_V_ERR_UNSPECIFIED before the handshake's own result is stored).
GTlsCertificateFlags certificate_flags(long verify_result) {
  // A result outside the listed ones becomes GENERIC_ERROR, which matches none of
  // tls_failure_text's causes, so it yields the general text.
  switch (verify_result) {
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
      return G_TLS_CERTIFICATE_BAD_IDENTITY;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return G_TLS_CERTIFICATE_EXPIRED;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return G_TLS_CERTIFICATE_NOT_ACTIVATED;
    case X509_V_ERR_CERT_REVOKED:
      return G_TLS_CERTIFICATE_REVOKED;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_CERT_UNTRUSTED:
      return G_TLS_CERTIFICATE_UNKNOWN_CA;
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
    case X509_V_ERR_CA_MD_TOO_WEAK:
      return G_TLS_CERTIFICATE_INSECURE;
    default:
      return G_TLS_CERTIFICATE_GENERIC_ERROR;
  }
}

// Empty when curl has no effective URL, the URL does not parse, or it has no host.
std::string host_of(CURL* handle) {
  const char* url = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url);
  GUri* uri = url != nullptr ? g_uri_parse(url, G_URI_FLAGS_NONE, nullptr) : nullptr;
  std::string host = uri != nullptr && g_uri_get_host(uri) != nullptr ? g_uri_get_host(uri) : "";
  if (uri != nullptr) g_uri_unref(uri);
  return host;
}

}  // namespace

std::string transfer_failure_text(CURL* handle, CURLcode code, const char* error_buffer) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return "request timed out";
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return "Connection terminated unexpectedly";
    case CURLE_HTTP2_STREAM:
      return "the server reset the stream";
    case CURLE_PEER_FAILED_VERIFICATION: {
      // Starts as X509_V_OK, so if curl reports nothing the failure reads as a host mismatch.
      long verify_result = X509_V_OK;
      curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &verify_result);
      return tls_failure_text(certificate_flags(verify_result));
    }
    case CURLE_COULDNT_CONNECT: {
      long os_error = 0;
      curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_error);
      // The errno gives the reason when curl recorded one; with 0, curl's description of the code
      // is used instead.
      return fmt::format(
          "Could not connect to {}: {}", host_of(handle),
          os_error != 0 ? std::strerror(static_cast<int>(os_error)) : curl_easy_strerror(code));
    }
    default:
      return error_buffer != nullptr && error_buffer[0] != '\0' ? std::string(error_buffer)
                                                                : curl_easy_strerror(code);
  }
}

}  // namespace kwenlo::net
