/*
 * Turns raw request bytes into decisions for the HTTP server and builds the texts it answers with.
 * A connection's bytes become lines through TakeLine; the first is split by ParseRequestLine and
 * urldecode, and the later ones collect in a RequestHeaders record. CheckHost and PlanTransfer
 * read that record, so the header block has to be parsed before either is asked. Nothing is
 * remembered between calls except what the caller passes in, and the tables are constant, so
 * connection threads can share this code without locks.
 */
#include "HttpServer/HttpParse.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace httpserver {

// printHeader sends the response itself when isError is 1, with a small HTML body unless only the
// header is wanted; with 0 it returns the header's length for the caller to send. Row 0 has to
// stay the 501 fallback, while the other rows are found by code and may stand in any order.
const HeaderRespRow headerResp[kHeaderRespRows] = {
    {1, 501, "Not Implemented"},
    {0, 200, "OK"},
    {0, 201, "Created"},
    {0, 206, "Partial Content"},
    {1, 301, "Moved Permanently"},
    {0, 304, "Not Modified"},
    {0, 307, "Tempory Redirect"},
    {1, 400, "Bad Request"},
    {1, 403, "Forbidden"},
    {1, 404, "Not Found"},
    {1, 416, "Requested Range Not Satisfiable"},
};

// Extensions must be lower case and at most 7 characters, or ContentTypeFor can't match them. The
// row count must equal kHeaderExtRows: a row left unfilled would hold a null extension, which the
// lookup would compare against.
const HeaderExtRow headerExt[kHeaderExtRows] = {
    {"", ""},
    {"html", "text/html"},
    {"htm", "text/html"},
    {"xml", "text/xml"},
    {"txt", "text/plain"},
    {"c", "text/plain"},
    {"h", "text/plain"},
    {"ini", "text/plain"},
    {"cpp", "text/plain"},
    {"log", "text/plain"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"png", "image/png"},
    {"bmp", "image/bmp"},
    {"gif", "image/gif"},
    {"ico", "image/x-icon"},
};

int HeaderRespIndex(int code) {
  for (int i = 1; i < kHeaderRespRows; ++i) {
    if (headerResp[i].code == code) return i;
  }
  return 0;
}

std::string_view ContentTypeFor(std::string_view fileName) {
  // The whole path is searched, so a dot in a directory name gives an extension such as "d/file",
  // which matches no row.
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view ext = fileName.substr(dot + 1);
  // Keeps the copy below inside lower[8].
  if (ext.size() > 7) return {};
  char lower[8] = {};
  for (std::size_t i = 0; i < ext.size(); ++i) {
    const char c = ext[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view key(lower, ext.size());
  for (int i = 1; i < kHeaderExtRows; ++i) {
    if (key == headerExt[i].extension) return headerExt[i].type;
  }
  return {};
}

RequestLine ParseRequestLine(std::string_view line) {
  // For "GET /a HTTP/1.1" the offset is 4. The decoded "/a" then lands behind the server's "./",
  // which is why GETHEAD compares names that begin with ".//".
  if (line.size() > 3 && line.starts_with("GET ")) return {HttpMethod::Get, 4};
  if (line.size() > 4 && line.starts_with("HEAD ")) return {HttpMethod::Head, 5};
  if (line.size() > 7 && line.starts_with("OPTIONS ")) return {HttpMethod::Options, 8};
  return {};
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads decimal digits from text[*pos]; saturates at the largest int64.
bool ReadNumber(std::string_view text, std::size_t* pos, std::int64_t* value) {
  if (*pos >= text.size() || text[*pos] < '0' || text[*pos] > '9') return false;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t v = 0;
  while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9') {
    const int digit = text[*pos] - '0';
    // Testing before multiplying avoids signed overflow. At v = 922337203685477580 a digit 7 still
    // fits exactly, while 8 saturates. Later digits keep the maximum but are still consumed, so
    // *pos ends behind the number.
    v = (v > (kMax - digit) / 10) ? kMax : v * 10 + digit;
    ++*pos;
  }
  *value = v;
  return true;
}
}  // namespace

std::size_t urldecode(std::string_view src, char* dst, std::size_t capacity) {
  if (capacity == 0) return 0;
  std::size_t w = 0;
  std::size_t i = 0;
  while (i < src.size() && w + 1 < capacity) {
    const char c = src[i];
    // Only source characters end the copy: a blank written as "%20" is decoded and kept. Decoding
    // is a single pass, so "%252e" becomes "%2e" and no dot.
    if (c == '\0' || c == ' ' || c == '?') break;
    if (c == '%' && i + 2 < src.size() && HexValue(src[i + 1]) >= 0 && HexValue(src[i + 2]) >= 0) {
      dst[w++] = static_cast<char>(HexValue(src[i + 1]) * 16 + HexValue(src[i + 2]));
      i += 3;
      continue;
    }
    dst[w++] = c;
    ++i;
  }
  dst[w] = '\0';
  return w;
}

// Must be given the decoded path, or "%2e%2e" would go unnoticed.
bool PathHasDotDot(std::string_view path) { return path.find("..") != std::string_view::npos; }

ByteRange ParseRangeValue(std::string_view line) {
  ByteRange range;
  const std::size_t at = line.find("bytes=");
  if (at == std::string_view::npos) return range;
  // Only the first range of a list is read.
  std::string_view value = line.substr(at + 6);
  value = value.substr(0, value.find(','));
  std::size_t pos = 0;
  // "bytes=100-199,300-" gives start 100 and end 199. For "bytes=-500" no start is read and pos
  // stays 0, so the dash is still found and 500 becomes the end.
  range.hasStart = ReadNumber(value, &pos, &range.start);
  const std::size_t dash = value.find('-', pos);
  if (dash != std::string_view::npos) {
    pos = dash + 1;
    range.hasEnd = ReadNumber(value, &pos, &range.end);
  }
  return range;
}

void ParseHeaderLine(std::string_view line, RequestHeaders& headers) {
  if (line.starts_with("If-Modified-Since: ")) {
    headers.haveIfModifiedSince = true;
    headers.ifModifiedSince = std::string(line.substr(19, kIfModifiedSinceMax));
  } else if (line.starts_with("Range: ") && line.find("bytes=") != std::string_view::npos) {
    // Further lines are only counted; PlanTransfer ignores ranges unless the count is exactly 1.
    if (++headers.rangeLines == 1) {
      const ByteRange range = ParseRangeValue(line);
      headers.rangeHasStart = range.hasStart;
      headers.rangeStart = range.start;
      headers.rangeHasEnd = range.hasEnd;
      headers.rangeEnd = range.end;
    }
  } else if (line.starts_with("If-Range: ")) {
    headers.haveIfRange = true;
  } else if (line.size() >= 5 && strncasecmp(line.data(), "Host:", 5) == 0) {
    if (++headers.hostLines == 1) {
      std::string_view value = line.substr(5);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      // Cutting can't turn a refused Host into an accepted one, because 256 characters are far
      // longer than any name CheckHost allows.
      headers.host = std::string(value.substr(0, 256));
    }
  }
}

HostVerdict CheckHost(std::string_view requestLine, const RequestHeaders& headers, int port) {
  // The version is the request line's last word; none (or HTTP/1.0) needs no Host.
  const std::size_t blank = requestLine.rfind(' ');
  const std::string_view version = blank == std::string_view::npos ? std::string_view{} : requestLine.substr(blank + 1);
  // A line without a version, such as "GET /a", has "/a" as its last word and so needs no Host.
  const bool needsHost = version.starts_with("HTTP/") && version != "HTTP/1.0" && version != "HTTP/0.9";
  if (headers.hostLines == 0) return needsHost ? HostVerdict::Missing : HostVerdict::Allowed;
  if (headers.hostLines > 1) return HostVerdict::Missing;
  const std::string suffix = ":" + std::to_string(port);
  const std::string_view host = headers.host;
  if (!host.ends_with(suffix)) return HostVerdict::Foreign;
  const std::string_view name = host.substr(0, host.size() - suffix.size());
  if (name == "127.0.0.1") return HostVerdict::Allowed;
  // The size test comes first so that strncasecmp stays within the view, which has no terminator
  // of its own.
  if (name.size() == 9 && strncasecmp(name.data(), "localhost", 9) == 0) return HostVerdict::Allowed;
  return HostVerdict::Foreign;
}

TransferPlan PlanTransfer(std::int64_t length, const RequestHeaders& headers, bool notModified) {
  TransferPlan plan;
  plan.count = length;
  if (notModified) {
    plan.code = 304;
    plan.headOnly = true;
    return plan;
  }
  if (headers.rangeLines != 1) return plan;
  const std::int64_t s = headers.rangeStart;
  // With length 1000, "100-199" yields first 100 and count 100, and "900-" also yields 100 bytes.
  // An empty file satisfies no range.
  const bool satisfiable = headers.rangeHasStart && s < length &&
                           (!headers.rangeHasEnd || (headers.rangeEnd < length && headers.rangeEnd >= s));
  if (satisfiable) {
    plan.code = 206;
    plan.first = s;
    plan.count = (headers.rangeHasEnd ? headers.rangeEnd : length - 1) - s + 1;
  } else if (!headers.haveIfRange) {
    plan.code = 416;
    plan.count = 0;
  }
  return plan;
}

LineStep TakeLine(const char* buf, std::uint32_t* readPos, std::int64_t count, char* dst, std::size_t capacity,
                  std::size_t* len) {
  if (capacity == 0) return LineStep::Full;
  const std::int64_t end = std::max<std::int64_t>(count, 0);
  while (*readPos < end) {
    // Checked before a byte is taken, so the byte that doesn't fit stays in buf for the next call.
    // The spare place is for the NUL that server_readln writes.
    if (*len + 1 >= capacity) return LineStep::Full;
    const char c = buf[(*readPos)++];
    if (c == '\n') {
      // Looking in dst rather than buf also finds a CR that arrived in an earlier receive.
      if (*len > 0 && dst[*len - 1] == '\r') --*len;
      return LineStep::Complete;
    }
    dst[(*len)++] = c;
  }
  // Reports a line that filled dst just as the buffer ran out, so the caller doesn't wait for more
  // input.
  return *len + 1 >= capacity ? LineStep::Full : LineStep::NeedMore;
}

// GETHEAD compares the client's If-Modified-Since with this exact text, so a change of format
// would stop dates handed out earlier from matching.
std::string FormatHttpDate(std::time_t t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7], tm.tm_mday,
                kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::string FormatPlaylist(unsigned sequence, unsigned duration, int port) {
  char head[128];
  std::snprintf(head, sizeof head, "#EXTM3U\n#EXT-X-TARGETDURATION:%u\n#EXT-X-MEDIA-SEQUENCE:%u\n", duration, sequence);
  char url[96];
  // The loopback address with its port written out gives the player a Host that CheckHost allows.
  // Sequence 7 names lumivexa7.ts.
  std::snprintf(url, sizeof url, "http://127.0.0.1:%d/lumivexa%u.ts", port, sequence);
  char entry[160];
  std::snprintf(entry, sizeof entry, "#EXTINF:%u,\n%s\n", duration, url);
  return std::string(head) + entry;
}

}  // namespace httpserver
