// Trimming with the white-space set that PTT texts can carry, ideographic
// space included.
#pragma once

#include <string_view>

bool is_white_space(char32_t code_point);
// `text` without white space at either end. Text that is not valid UTF-8 is
// left as it is from the first bad byte inward.
std::string_view trim(std::string_view text);
