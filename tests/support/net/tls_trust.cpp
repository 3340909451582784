/*
 * Replaces a NetLoop's TLS database with one that trusts only the given PEM file, building it on
 * the loop's thread through post and waiting for the result.
 */
#include "support/net/tls_trust.hpp"

#include <future>
#include <stdexcept>

namespace kwenlo::test_only {

void TlsTrustForTests::trust_only(net::NetLoop& loop, const std::filesystem::path& pem) {
  std::promise<std::string> done;
  loop.post([&] {
    GError* error = nullptr;
    GTlsDatabase* database = g_tls_file_database_new(pem.c_str(), &error);
    if (database == nullptr) {
      done.set_value(net::error_text(error, "no database"));
      g_clear_error(&error);
      return;
    }
    loop.tls_database_ = gtk::GRef<GTlsDatabase>::adopt(database);
    loop.trusted_file_ = pem.string();
    done.set_value("");
  });
  // Waiting here keeps pem and done, captured by reference, alive for the posted task.
  const auto problem = done.get_future().get();
  if (!problem.empty()) throw std::runtime_error("test trust: " + problem);
}

}  // namespace kwenlo::test_only
