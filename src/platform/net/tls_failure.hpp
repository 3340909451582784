#pragma once
// What was wrong with a server's certificate, as one text per cause: GLib's own error says only
// "Unacceptable TLS certificate", which tells the page nothing it can act on.
#include <gio/gio.h>

#include <string>

namespace kwenlo::net {

// The text for the verification flags of a refused certificate; the first cause in the order
// below wins when several apply (an unknown issuer hides whether the rest would hold).
std::string tls_failure_text(GTlsCertificateFlags flags);

}  // namespace kwenlo::net
