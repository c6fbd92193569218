/*
 * Looks the code up as an errno value through strerror.
 */
#include <cstring>

#include "client/system_text.h"

std::string system_error_text(int code) { return std::strerror(code); }
