#pragma once
// Debian's nginx on 127.0.0.1 for the network tests and benchmarks: one process of its own (no
// master, no daemon) with its prefix, configuration and a test certificate in a folder of the
// test, serving HTTP/2 over TLS and HTTP/1.1 over TLS on two ports. The server blocks of the
// configuration come from the test (`locations`), so a test can serve files, redirect, or put
// nginx in front of a scripted upstream (a RawServer) to make it reset, stall or cut a stream.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/net/test_cert.hpp"
#include "support/temp_dir.hpp"

namespace kwenlo::testing {

class NginxServer {
 public:
  // `locations`: nginx directives inside each server block (location blocks and the like);
  // "$ROOT" in them stands for the folder `root()`. Throws when nginx does not come up.
  explicit NginxServer(const std::string& locations);
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;
  ~NginxServer();

  // "https://127.0.0.1:port" + path, HTTP/2 or HTTP/1.1 only.
  std::string h2_url(const std::string& path) const;
  std::string h1_url(const std::string& path) const;
  // The certificate's PEM file, for the client to trust, and the folder files are served from.
  const std::filesystem::path& cert_pem() const { return cert_.cert_pem; }
  std::filesystem::path root() const { return dir_.path() / "root"; }

 private:
  bool start(const std::string& locations);

  TempDir dir_;
  TestCertificate cert_;
  std::uint16_t h2_port_ = 0;
  std::uint16_t h1_port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace kwenlo::testing
