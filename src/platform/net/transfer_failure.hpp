#pragma once
// The page's text for an HTTP transfer that libcurl ended with an error: the few causes a page
// can act on get fixed texts (a timeout, a cut-off body, a stream the server reset, each
// certificate fault), the rest curl's own description.
#include <curl/curl.h>

#include <string>

namespace kwenlo::net {

// `error_buffer`: the transfer's CURLOPT_ERRORBUFFER.
std::string transfer_failure_text(CURL* handle, CURLcode code, const char* error_buffer);

}  // namespace kwenlo::net
