#pragma once
// Console diagnostics. Texts are printed exactly as given (they carry their own
// newlines); a quiet switch silences them, and tests may capture them through a sink.
#include <functional>
#include <string>
#include <string_view>

namespace Platform {

enum class LogStream {
  Diag,  // developer diagnostics (standard error)
  Out,   // progress lines that belong on standard output
  Err,   // error lines that belong on standard error
};

// Prints a diagnostic line (printf-style) on the diagnostics stream.
void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Prints on a chosen stream.
void LogTo(LogStream stream, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Quiet: nothing reaches the console (a sink still sees every line).
void SetLogQuiet(bool quiet);
bool LogQuiet();

// A sink sees every formatted text before the console does; pass {} to remove it.
using LogSink = std::function<void(LogStream, std::string_view)>;
void SetLogSink(LogSink sink);

// The system's text for an errno value; safe on any thread (strerror is not).
std::string ErrnoText(int err);

}  // namespace Platform
