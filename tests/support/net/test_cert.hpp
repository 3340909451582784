#pragma once
// A self-signed certificate for 127.0.0.1 and localhost, made by the test with OpenSSL and
// written as PEM files into a folder of the test.
#include <filesystem>

namespace kwenlo::testing {

struct TestCertificate {
  std::filesystem::path cert_pem;
  std::filesystem::path key_pem;
};

// Writes cert.pem and key.pem into `folder`; throws when OpenSSL fails.
TestCertificate make_test_certificate(const std::filesystem::path& folder);

// A server certificate issued by a test authority of its own, to try one fault at a time.
struct LeafOptions {
  long valid_from_seconds = -3600;  // from now
  long valid_to_seconds = 7 * 24 * 3600;
  const char* names = "IP:127.0.0.1,DNS:localhost";
};
struct TestChain {
  std::filesystem::path ca_pem;  // the authority to trust
  TestCertificate leaf;          // what the server presents
};
TestChain make_test_chain(const std::filesystem::path& folder, const LeafOptions& leaf);

}  // namespace kwenlo::testing
