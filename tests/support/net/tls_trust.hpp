#pragma once
// Test-only: makes a network loop trust the test's own certificate instead of the system's
// store. Only the test support library defines it; the program cannot reach it.
#include <filesystem>

#include "platform/net/net_loop.hpp"

namespace kwenlo::test_only {

struct TlsTrustForTests {
  // Trust exactly the certificates of `pem` (blocks until the loop has taken them).
  static void trust_only(net::NetLoop& loop, const std::filesystem::path& pem);
};

}  // namespace kwenlo::test_only
