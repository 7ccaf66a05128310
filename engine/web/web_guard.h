#pragma once
// The local web server's checks of who is asking.
#include <string>
#include <string_view>

namespace lumen {

// True when a request's Host header names this machine: "localhost", an IP
// literal (IPv6 in brackets) or machineName, also with ".local" appended; a
// port and one trailing dot are allowed, letter case is ignored. A web page
// that reaches the server through a rebound DNS name sends that name and is
// refused, and so is any value with a control character.
bool IsAllowedHostHeader(std::string_view host, std::string_view machineName);

// A byte below 32 or DEL: never part of a header value that names something.
bool HasControlCharacter(std::string_view text);

// This machine's host name ("" when unknown).
std::string MachineHostName();

// 128 random bits as 32 lower-case hexadecimal digits.
std::string NewWebToken();

// Compares in time that depends only on the lengths, so answers tell nothing
// about how much of a guessed token was right.
bool SameWebToken(std::string_view given, std::string_view expected);

} // namespace lumen
