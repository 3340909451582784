#pragma once
// Mail addresses that ask for files: mail programs take header fields after "?" in a mailto
// address, and several attach the files that an "attach" or "attachment" field names (or insert
// them into the body, "insert"), so that an address could send the user's files away with one
// click on "send". Such an address is refused, however its field names are written: any case,
// percent-encoded (once or more), after "?" or "&".
#include <string_view>

namespace kwenlo::services::opener {

bool mail_address_asks_for_files(std::string_view url);

}  // namespace kwenlo::services::opener
