// Text as it is typed to the service. In UTF-8 mode the service takes UTF-8 and
// stores it in Big5; otherwise the session itself must send Big5.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/link/text_decoder.h"
#include "util/secret.h"

// `utf8` in the session's encoding; none when Big5 has no code for a character.
std::optional<std::string> encode_for_service(std::string_view utf8, text_encoding encoding);
// The same, appended to `out`, for a password: no copy of it is left anywhere
// else (the conversion's own buffers are wiped). False when Big5 has no code
// for a character; `out` is then as it was.
bool encode_for_service(std::string_view utf8, text_encoding encoding, secret_text& out);

// The number of bytes the service stores for `utf8` (every non-ASCII character
// takes two, as in Big5). Limits on the service's side are counted this way.
std::size_t service_length(std::string_view utf8);

// Why `utf8` cannot be typed as one line of text, or none when it can: control
// characters would be taken as commands, and characters beyond the Basic
// Multilingual Plane have no Big5 code at all.
std::optional<std::string> untypable_reason(std::string_view utf8);
