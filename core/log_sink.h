#pragma once
// The entry point for log lines from every layer. The engine's log installs
// itself as the sink when it is created; until then (and in tests that install
// nothing) lines are dropped.
#include <functional>
#include <string>
#include <vector>

namespace lumen {

using LogSink = std::function<void(const std::vector<std::string>& values)>;

// Installs the sink (an empty function removes it). Thread-safe.
void SetLogSink(LogSink sink);
// Adds one line made of these values; callable from any thread.
void LogValues(const std::vector<std::string>& values);

// The address with any "user:password@" part removed, for logs and status texts.
std::string RedactUrl(const std::string& url);

} // namespace lumen
