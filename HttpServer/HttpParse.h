#pragma once
// Pure pieces of the loopback HTTP server: request line, header lines, byte ranges, URL
// decoding, content types, dates and the playlist text. No sockets and no files here, so
// tests and fuzz targets drive them directly over bytes.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace httpserver {

inline constexpr const char* kServerName = "Ostrella/0.0.10";
inline constexpr std::size_t kRecvBufferSize = 2048;      // one receive
inline constexpr std::size_t kLineCapacity = 2048;        // request and header lines
inline constexpr std::size_t kPathCapacity = 1024;        // "./" + decoded path + NUL
inline constexpr std::size_t kIfModifiedSinceMax = 2028;  // characters kept of the client's date
inline constexpr std::size_t kExtraHeadersSize = 2048;
inline constexpr std::size_t kSendBufferSize = 16384;  // the header and every body block

// One row of the status table; the response is chosen by row index.
struct HeaderRespRow {
  int isError;
  int code;
  const char* reason;
};
inline constexpr int kHeaderRespRows = 11;
extern const HeaderRespRow headerResp[kHeaderRespRows];
// The row for a status code among rows 1..10, or 0 (501) when the code is not there.
int HeaderRespIndex(int code);

// One row of the content type table; row 0 is empty and never matched.
struct HeaderExtRow {
  const char* extension;
  const char* type;
};
inline constexpr int kHeaderExtRows = 16;
extern const HeaderExtRow headerExt[kHeaderExtRows];
// The Content-Type for a file name by its extension (after the last "."; at most 7
// characters, compared in lower case); empty when there is none.
std::string_view ContentTypeFor(std::string_view fileName);

// The request method, by a case-sensitive prefix of the request line.
enum class HttpMethod { None, Get, Head, Options };
struct RequestLine {
  HttpMethod method = HttpMethod::None;
  std::size_t urlOffset = 0;  // where the URL starts in the line (GET and HEAD)
};
RequestLine ParseRequestLine(std::string_view line);

// Copies src into dst until NUL, a blank or "?" (the query goes), at most capacity - 1
// bytes, always terminated. "%" and two hex digits become that byte; any other "%"
// stays; nothing else changes ("+" stays "+"). Returns the bytes written: when it is
// more than strlen(dst), a "%00" put a NUL inside the result.
std::size_t urldecode(std::string_view src, char* dst, std::size_t capacity);

// True when the decoded path names a parent directory anywhere ("..", even in "x..ts").
bool PathHasDotDot(std::string_view path);

// What a request's header lines said.
struct RequestHeaders {
  bool haveIfModifiedSince = false;
  std::string ifModifiedSince;  // the client's date, at most kIfModifiedSinceMax characters
  int rangeLines = 0;           // "Range: " lines with "bytes=" in them
  bool rangeHasStart = false;   // the first of them had a start number
  std::int64_t rangeStart = 0;
  bool rangeHasEnd = false;
  std::int64_t rangeEnd = 0;
  bool haveIfRange = false;
  int hostLines = 0;  // "Host:" lines (the name in any case)
  std::string host;   // the first one's value, without blanks around it
};
// Takes one header line (without CR LF) into headers; other lines are ignored.
void ParseHeaderLine(std::string_view line, RequestHeaders& headers);

// Whether a request may be answered, by the Host it names. The loopback server answers
// only requests meant for itself: a page in the user's browser whose own name was made
// to resolve to 127.0.0.1 still sends that name as its Host.
enum class HostVerdict {
  Allowed,
  Missing,  // HTTP/1.1 (or later) without exactly one Host line
  Foreign,  // a Host other than 127.0.0.1:port or localhost:port
};
// requestLine: the whole request line (its version decides whether Host is required);
// port: the port the connection came in on.
HostVerdict CheckHost(std::string_view requestLine, const RequestHeaders& headers, int port);

// The range of one "Range: " value, read from "bytes=" on: the start is the number right
// after it, the end the number after the first "-" behind that, if one is written. Only
// the first range of a list counts. Numbers beyond int64 saturate.
struct ByteRange {
  bool hasStart = false;
  std::int64_t start = 0;
  bool hasEnd = false;
  std::int64_t end = 0;
};
ByteRange ParseRangeValue(std::string_view line);

// The answer to a file request, from the file's length and the request's headers.
struct TransferPlan {
  int code = 200;          // 200, 206, 304 or 416
  bool headOnly = false;   // 304: header only
  std::int64_t first = 0;  // first byte to send
  std::int64_t count = 0;  // body bytes a GET gets (also announced on HEAD and 304)
};
// notModified: the client's If-Modified-Since repeats the file's Last-Modified date.
// A matching If-Modified-Since wins over a Range line; otherwise exactly one Range line
// picks the bytes (a range without a start number, or with its end before its start,
// is not satisfiable).
TransferPlan PlanTransfer(std::int64_t length, const RequestHeaders& headers, bool notModified);

// Takes the next line out of buf[*readPos, count) into dst[*len, capacity - 1). The line
// excludes its LF and a CR right before it. A capacity below 2 holds no character, so
// nothing is ever taken.
enum class LineStep {
  Complete,  // the LF was consumed; dst holds the line
  Full,      // capacity - 1 characters taken; the rest comes as a line of its own
  NeedMore,  // the buffer ran out before either
};
LineStep TakeLine(const char* buf, std::uint32_t* readPos, std::int64_t count, char* dst, std::size_t capacity,
                  std::size_t* len);

// "Thu, 01 Jan 1970 00:00:00 GMT" in English whatever the process locale.
std::string FormatHttpDate(std::time_t t);

// The playlist the server writes for one announced segment.
std::string FormatPlaylist(unsigned sequence, unsigned duration, int port);

}  // namespace httpserver
