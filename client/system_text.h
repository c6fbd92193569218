// The system's own words for an error, for messages that end with them.
#pragma once

#include <string>

// The text of `code` (errno on POSIX; GetLastError or WSAGetLastError on
// Windows, in the language of the user's Windows), in UTF-8, without a period
// or line end after it: "Connection refused".
std::string system_error_text(int code);
