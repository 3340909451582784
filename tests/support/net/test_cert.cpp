/*
 * Builds certificates with OpenSSL in memory and writes them as PEM files. make_test_certificate
 * makes one self-signed P-256 certificate. make_test_chain makes an authority and a leaf signed by
 * it, with the leaf's validity and names taken from LeafOptions. make_cert sets version, serial,
 * validity, subject, issuer, basic constraints and alternative names, then signs with SHA-256;
 * write_pair and write_pem put the results into the folder. Failures caught by check throw
 * std::runtime_error naming the step.
 */
#include "support/net/test_cert.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace kwenlo::testing {
namespace {

// Adapts an OpenSSL free function to a unique_ptr deleter, so keys, certificates and extensions
// are freed on every path, including when check throws.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Ext = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are both the new certificate, and no configuration database is used, so
  // values must be complete strings such as "critical,CA:TRUE".
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  Ext ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  check(ext != nullptr && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

void write_pem(const std::filesystem::path& path, auto&& writer) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  check(file != nullptr, "open");
  const bool ok = writer(file) == 1;
  // The file is closed before the result is checked, so a failed write does not leave it open.
  std::fclose(file);
  check(ok, "write");
}


// A certificate for `key` named `common_name`, signed by `issuer` (itself when null).
Cert make_cert(EVP_PKEY* key, const char* common_name, long serial, long from, long to,
               const char* names, X509* issuer, EVP_PKEY* issuer_key) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate");
  // Version numbers count from zero, so 2 makes an X.509 v3 certificate, which extensions need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Times are seconds from now: -3600 and 7 * 24 * 3600 give one hour ago to seven days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), from);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), to);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // Without an issuer, the certificate names itself as issuer, is marked CA:TRUE and is signed
  // with its own key.
  X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(cert.get(), key);
  add_extension(cert.get(), NID_basic_constraints,
                issuer != nullptr ? "critical,CA:FALSE" : "critical,CA:TRUE");
  if (names != nullptr) add_extension(cert.get(), NID_subject_alt_name, names);
  check(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) != 0,
        "sign");
  return cert;
}

TestCertificate write_pair(const std::filesystem::path& folder, X509* cert, EVP_PKEY* key) {
  TestCertificate out{folder / "cert.pem", folder / "key.pem"};
  write_pem(out.cert_pem, [&](std::FILE* f) { return PEM_write_X509(f, cert); });
  write_pem(out.key_pem, [&](std::FILE* f) {
    return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
  return out;
}

}  // namespace

TestCertificate make_test_certificate(const std::filesystem::path& folder) {
  PKey key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  Cert cert = make_cert(key.get(), "127.0.0.1", 1, -3600, 7 * 24 * 3600,
                        "IP:127.0.0.1,DNS:localhost", nullptr, nullptr);
  return write_pair(folder, cert.get(), key.get());
}

TestChain make_test_chain(const std::filesystem::path& folder, const LeafOptions& leaf) {
  PKey ca_key(EVP_EC_gen("P-256"));
  PKey key(EVP_EC_gen("P-256"));
  check(ca_key != nullptr && key != nullptr, "key");
  // The authority is valid from 30 days ago to 30 days ahead, so its own dates stay valid while a
  // leaf's dates are varied.
  Cert ca = make_cert(ca_key.get(), "Test authority", 1, -30 * 24 * 3600, 30 * 24 * 3600, nullptr,
                      nullptr, nullptr);
  Cert cert = make_cert(key.get(), "test server", 2, leaf.valid_from_seconds,
                        leaf.valid_to_seconds, leaf.names, ca.get(), ca_key.get());
  TestChain out{folder / "ca.pem", write_pair(folder, cert.get(), key.get())};
  write_pem(out.ca_pem, [&](std::FILE* f) { return PEM_write_X509(f, ca.get()); });
  return out;
}


}  // namespace kwenlo::testing
