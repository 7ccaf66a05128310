#pragma once
// The message of a caught exception, for status texts and log lines.
#include <exception>
#include <string>

namespace lumen {

// The what() of a std::exception; "Unknown error" for anything else thrown.
std::string ErrorText(const std::exception_ptr& error);

} // namespace lumen
