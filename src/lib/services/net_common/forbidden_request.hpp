#pragma once
// What a page may not put on a request, as a browser forbids it to a page's fetch and
// WebSocket: the header names that the transport owns or that speak for the browser (Host,
// Content-Length, Transfer-Encoding, Cookie, Origin, any Proxy- or Sec- header, …) and the
// methods CONNECT, TRACE and TRACK. Left to the page they allow request smuggling or a request
// that no server answers.
#include <string_view>

namespace kwenlo::services {

// Whether the page may not set this header (with this value: the method-override headers are
// forbidden only when they name a forbidden method).
bool forbidden_header(std::string_view name, std::string_view value);

bool forbidden_method(std::string_view method);

}  // namespace kwenlo::services
