/*
 * Formats printf-style messages and passes each one first to an optional sink, then to the console
 * unless quiet is set. Log and LogTo both go through Emit; the sink is guarded by a mutex, while
 * the quiet flag is atomic and read without it.
 */
#include "Platform/Log.h"

#include <string.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace Platform {
namespace {
std::atomic<bool> g_quiet{false};
std::mutex g_sinkMutex;
LogSink g_sink;

void Emit(LogStream stream, const char* fmt, va_list args) {
  char small[512];
  // Formatting uses up a va_list, so the first attempt works on a copy and args stays fresh for
  // the second.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return;
  std::string text;
  // The count n excludes the terminator: 511 characters fit the buffer, 512 need the longer path.
  if (static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, args);
    text.resize(static_cast<size_t>(n));
  }
  {
    std::lock_guard lock(g_sinkMutex);
    // Runs under the sink mutex, so a sink must not call Log, LogTo or SetLogSink.
    if (g_sink) g_sink(stream, text);
  }
  if (g_quiet.load(std::memory_order_relaxed)) return;
  FILE* out = stream == LogStream::Out ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}
}  // namespace

void Log(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  Emit(LogStream::Diag, fmt, args);
  va_end(args);
}

void LogTo(LogStream stream, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  Emit(stream, fmt, args);
  va_end(args);
}

void SetLogQuiet(bool quiet) { g_quiet.store(quiet); }
bool LogQuiet() { return g_quiet.load(); }

void SetLogSink(LogSink sink) {
  std::lock_guard lock(g_sinkMutex);
  g_sink = std::move(sink);
}

std::string ErrnoText(int err) {
  char buf[256] = {};
  // The GNU strerror_r: the text is in buf or in a static string it points to.
  return strerror_r(err, buf, sizeof buf);
}

}  // namespace Platform
