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

}  // namespace kwenlo::testing
