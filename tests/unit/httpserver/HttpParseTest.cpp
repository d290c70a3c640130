// The server's pure pieces: request lines, URL decoding, header lines and ranges, the
// line reader over received bytes, content types, dates and the playlist text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HttpServer/HttpParse.h"
#include "HttpServer/HttpServerSettings.h"

namespace {

using namespace httpserver;

// The blank belongs to the match, so the URL offset is the method's length plus one: "GET " gives
// 4 and "OPTIONS " gives 8. A bare "GET" or a "GET/" is no method at all.
TEST(HttpParse, RequestMethodIsACaseSensitivePrefixWithItsBlank) {
  struct Case {
    const char* line;
    HttpMethod method;
    std::size_t urlOffset;
  } cases[] = {
      {"GET /index2.m3u8 HTTP/1.1", HttpMethod::Get, 4},
      {"GET ", HttpMethod::Get, 4},
      {"HEAD /x HTTP/1.0", HttpMethod::Head, 5},
      {"OPTIONS * HTTP/1.1", HttpMethod::Options, 8},
      {"OPTIONS ", HttpMethod::Options, 8},
      {"GET", HttpMethod::None, 0},
      {"get / HTTP/1.1", HttpMethod::None, 0},
      {"GET/ HTTP/1.1", HttpMethod::None, 0},
      {"PUT / HTTP/1.1", HttpMethod::None, 0},
      {"HEAD", HttpMethod::None, 0},
      {"OPTIONS", HttpMethod::None, 0},
      {"", HttpMethod::None, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const RequestLine parsed = ParseRequestLine(c.line);
    EXPECT_EQ(parsed.method, c.method);
    // The offset has no meaning without a method, so it is left unchecked there.
    if (c.method != HttpMethod::None) {
      EXPECT_EQ(parsed.urlOffset, c.urlOffset);
    }
  }
}

// Decoding ends at a blank, a '?' or a raw NUL, and '+' becomes a blank. An escape needs two hex
// digits: "%zz", "%4" and a final "%" are copied as they stand.
TEST(HttpParse, UrlDecodingStopsAtBlankOrQueryAndDecodesOnlyWholeEscapes) {
  struct Case {
    std::string src;
    // The capacity counts the closing NUL, so 4 leaves room for "/ab" and 1 for the NUL alone.
    std::size_t capacity;
    std::string decoded;
  } cases[] = {
      {"/a%2Fb%zz?x=1 HTTP/1.1", 1022, "/a/b%zz"},
      {"/index.m3u8 HTTP/1.1", 1022, "/index.m3u8"},
      {"/a+b%20c", 1022, "/a+b c"},
      {"/%41%6a%4A", 1022, "/AjJ"},
      {"/end%4", 1022, "/end%4"},
      {"/end%", 1022, "/end%"},
      {"/%g1", 1022, "/%g1"},
      {"?only=query", 1022, ""},
      {" /after-blank", 1022, ""},
      {"/abcdef", 4, "/ab"},
      {"/ab%41", 4, "/ab"},
      {"/abc", 1, ""},
      {std::string("/nul\0tail", 9), 1022, "/nul"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    // One extra byte lies behind the stated capacity. It must still hold 'X' afterwards, which
    // shows an overrun that comparing the text would miss.
    std::vector<char> dst(c.capacity + 1, 'X');
    const std::size_t n = urldecode(c.src, dst.data(), c.capacity);
    EXPECT_EQ(n, c.decoded.size());
    EXPECT_EQ(std::string(dst.data()), c.decoded);
    EXPECT_EQ(dst[c.capacity], 'X') << "wrote past the capacity";
  }
  char dst[16];
  // With no room even for the NUL, the result is 0.
  EXPECT_EQ(urldecode("x", dst, 0), 0u);
  // A decoded NUL is reported: more bytes written than the text shows.
  const std::size_t n = urldecode("/a%00.ts", dst, sizeof dst);
  // The six bytes are '/', 'a', NUL, '.', 't' and 's', while strlen stops after two. A caller can
  // compare the two figures to notice a hidden NUL, so the return value must stay the number of
  // bytes written.
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(std::strlen(dst), 2u);
}

TEST(HttpParse, ParentDirectoryAnywhereInThePath) {
  EXPECT_TRUE(PathHasDotDot(".//../etc"));
  // Two dots inside a file name count too: the check looks for the pair anywhere, not for a whole
  // path component.
  EXPECT_TRUE(PathHasDotDot(".//x..ts"));
  EXPECT_TRUE(PathHasDotDot(".//a/.."));
  EXPECT_FALSE(PathHasDotDot(".//a/.b/c.ts"));
}

TEST(HttpParse, StatusRowsAndTheirFallback) {
  struct Case {
    int code;
    int index;
  } cases[] = {{200, 1}, {201, 2}, {206, 3}, {301, 4},  {304, 5}, {307, 6},
               {400, 7}, {403, 8}, {404, 9}, {416, 10}, {501, 0}, {500, 0}};
  // A code without a row of its own, such as 500, falls back to row 0, the one for 501. The index
  // is therefore always usable in headerResp, and the order of the rows is part of the contract.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(HeaderRespIndex(c.code), c.index);
  }
  EXPECT_STREQ(headerResp[0].reason, "Not Implemented");
  EXPECT_STREQ(headerResp[6].reason, "Tempory Redirect");
  EXPECT_STREQ(headerResp[10].reason, "Requested Range Not Satisfiable");
  for (int i : {0, 4, 7, 8, 9, 10}) EXPECT_EQ(headerResp[i].isError, 1) << i;
  for (int i : {1, 2, 3, 5, 6}) EXPECT_EQ(headerResp[i].isError, 0) << i;
}

// An unknown, missing or overlong extension gives an empty type rather than a default one. The
// stream's own .ts and .m3u8 names are among those without a type.
TEST(HttpParse, ContentTypeByLowerCasedExtension) {
  struct Case {
    const char* name;
    const char* type;
  } cases[] = {
      {".//index.html", "text/html"},
      {"a.HTM", "text/html"},
      {"a.xml", "text/xml"},
      {"x.c", "text/plain"},
      {"x.CPP", "text/plain"},
      {"y.log", "text/plain"},
      {"p.JPEG", "image/jpeg"},
      {"p.ico", "image/x-icon"},
      {".//lumivexa10003.ts", ""},
      {".//index.m3u8", ""},
      {"noext", ""},
      {"a.toolongext", ""},
      {"dir.d/file", ""},
      {"a.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ContentTypeFor(c.name), c.type);
  }
}

// Header names are matched with their case, so "range:" is ignored, and so is a unit other than
// bytes. Of several ranges in one line the first is kept. A suffix such as "-500" is stored as an
// end without a start, and a start too large for 64 bits is held at INT64_MAX instead of wrapping.
TEST(HttpParse, HeaderLinesAndTheFirstRange) {
  struct Case {
    std::vector<std::string> lines;
    int rangeLines;
    bool hasStart;
    std::int64_t start;
    bool hasEnd;
    std::int64_t end;
    bool ifRange;
    bool ims;
  } cases[] = {
      {{"Range: bytes=0-1"}, 1, true, 0, true, 1, false, false},
      {{"Range: bytes=1000-"}, 1, true, 1000, false, 0, false, false},
      {{"Range: bytes=5-9,20-30"}, 1, true, 5, true, 9, false, false},
      {{"Range: bytes=-500"}, 1, false, 0, true, 500, false, false},
      {{"Range: items=0-1"}, 0, false, 0, false, 0, false, false},
      {{"range: bytes=0-1"}, 0, false, 0, false, 0, false, false},
      {{"Range: bytes=99999999999999999999999-"}, 1, true, INT64_MAX, false, 0, false, false},
      {{"Range: bytes=0-1", "Range: bytes=3-4"}, 2, true, 0, true, 1, false, false},
      {{"If-Range: \"x\"", "Range: bytes=2-"}, 1, true, 2, false, 0, true, false},
      {{"If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT"}, 0, false, 0, false, 0, false, true},
      {{"Host: 127.0.0.1", "Accept: */*"}, 0, false, 0, false, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.front());
    RequestHeaders h;
    // All lines of a case go into the same object. A second Range line raises rangeLines to 2 but
    // leaves the values of the first in place.
    for (const auto& line : c.lines) ParseHeaderLine(line, h);
    EXPECT_EQ(h.rangeLines, c.rangeLines);
    EXPECT_EQ(h.rangeHasStart, c.hasStart);
    if (c.hasStart) {
      EXPECT_EQ(h.rangeStart, c.start);
    }
    EXPECT_EQ(h.rangeHasEnd, c.hasEnd);
    if (c.hasEnd) {
      EXPECT_EQ(h.rangeEnd, c.end);
    }
    EXPECT_EQ(h.haveIfRange, c.ifRange);
    EXPECT_EQ(h.haveIfModifiedSince, c.ims);
  }
  RequestHeaders h;
  // The date is cut to its limit, so a client can't make the stored value grow with the line it
  // sends.
  ParseHeaderLine("If-Modified-Since: " + std::string(3000, 'd'), h);
  EXPECT_EQ(h.ifModifiedSince.size(), kIfModifiedSinceMax);
}

TEST(HttpParse, TransferPlanFromLengthRangeAndDate) {
  // The headers come from the real parser instead of being filled in by hand, so a change in
  // ParseHeaderLine can fail this test as well.
  auto headers = [](std::vector<std::string> lines) {
    RequestHeaders h;
    for (const auto& line : lines) ParseHeaderLine(line, h);
    return h;
  };
  struct Case {
    const char* what;
    std::int64_t length;
    RequestHeaders headers;
    bool notModified;
    int code;
    // Both ends of a range are included, so the count is end - first + 1: bytes 0-1 give 2, and an
    // open end from 990 of 1000 gives 10. The last usable start is the length less one, which is
    // why 999 is served and 1000 gets 416, and why an empty file has no valid start.
    std::int64_t first, count;
  } cases[] = {
      {"whole file", 1000, headers({}), false, 200, 0, 1000},
      {"first two bytes", 1000, headers({"Range: bytes=0-1"}), false, 206, 0, 2},
      {"open end", 1000, headers({"Range: bytes=990-"}), false, 206, 990, 10},
      {"last byte", 1000, headers({"Range: bytes=999-999"}), false, 206, 999, 1},
      {"start at the length", 1000, headers({"Range: bytes=1000-"}), false, 416, 0, 0},
      {"end at the length", 1000, headers({"Range: bytes=0-1000"}), false, 416, 0, 0},
      {"end before start", 1000, headers({"Range: bytes=5-2"}), false, 416, 0, 0},
      {"suffix range", 1000, headers({"Range: bytes=-10"}), false, 416, 0, 0},
      {"unsatisfiable with If-Range", 1000, headers({"Range: bytes=1000-", "If-Range: x"}), false, 200, 0, 1000},
      {"two Range lines", 1000, headers({"Range: bytes=0-1", "Range: bytes=2-3"}), false, 200, 0, 1000},
      {"lone If-Range", 1000, headers({"If-Range: x"}), false, 200, 0, 1000},
      {"not modified", 1000, headers({"If-Modified-Since: d"}), true, 304, 0, 1000},
      {"not modified wins over a range", 1000, headers({"Range: bytes=0-1"}), true, 304, 0, 1000},
      {"empty file", 0, headers({}), false, 200, 0, 0},
      {"range on an empty file", 0, headers({"Range: bytes=0-"}), false, 416, 0, 0},
  };
  // The not-modified flag is decided by the caller and beats a range. Two Range lines fall back to
  // the whole file, as does an unsatisfiable range that comes with If-Range.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TransferPlan plan = PlanTransfer(c.length, c.headers, c.notModified);
    EXPECT_EQ(plan.code, c.code);
    // A 304 still carries the count of the whole file, so headOnly is what tells the sender to
    // leave the body out.
    EXPECT_EQ(plan.headOnly, c.code == 304);
    EXPECT_EQ(plan.first, c.first);
    EXPECT_EQ(plan.count, c.count);
  }
}

// Feeds bytes to TakeLine in chunks, as receives would, and collects the lines.
std::vector<std::string> Lines(const std::string& bytes, std::size_t chunk, std::size_t capacity) {
  std::vector<std::string> lines;
  std::vector<char> dst(capacity);
  // The length lives outside the chunk loop because a line may span several chunks: TakeLine goes
  // on filling dst where the last chunk stopped. Bytes left after the final LF are not returned.
  std::size_t len = 0;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    const std::string piece = bytes.substr(at, chunk);
    // The read position counts within one chunk and so starts again at 0 for each, unlike len.
    std::uint32_t pos = 0;
    for (;;) {
      const LineStep step =
          TakeLine(piece.data(), &pos, static_cast<std::int64_t>(piece.size()), dst.data(), capacity, &len);
      if (step == LineStep::NeedMore) break;
      lines.emplace_back(dst.data(), len);
      // TakeLine does not start a new line by itself. Without this reset the next line would be
      // appended to the one just copied.
      len = 0;
    }
  }
  return lines;
}

TEST(HttpParse, LinesEndAtLfWithOrWithoutCrWhateverTheChunks) {
  // With chunks of one byte the CR and its LF arrive in different calls, so the CR has to be
  // removed from what is already stored.
  for (std::size_t chunk : {1u, 2u, 3u, 7u, 2048u}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(Lines("GET /a HTTP/1.1\r\nHost: x\r\n\r\n", chunk, 2048),
              (std::vector<std::string>{"GET /a HTTP/1.1", "Host: x", ""}));
    EXPECT_EQ(Lines("GET /a HTTP/1.1\nRange: bytes=0-1\n\n", chunk, 2048),
              (std::vector<std::string>{"GET /a HTTP/1.1", "Range: bytes=0-1", ""}));
    // One CR directly before the LF is dropped; the others are data.
    EXPECT_EQ(Lines("a\rb\r\r\n", chunk, 2048), (std::vector<std::string>{"a\rb\r"}));
  }
}

// A capacity of 4 gives pieces of 3 bytes. A line that fits exactly is handed out as soon as it is
// full, so its LF then yields an extra empty line, as "abc" shows.
TEST(HttpParse, AnOverlongLineComesAsPiecesOfCapacityLessOne) {
  EXPECT_EQ(Lines("abcdefgh\n", 3, 4), (std::vector<std::string>{"abc", "def", "gh"}));
  EXPECT_EQ(Lines("abc\n", 2, 4), (std::vector<std::string>{"abc", ""}));
  const std::string longLine(5000, 'x');
  const auto lines = Lines(longLine + "\r\nnext\r\n", 2048, kLineCapacity);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].size(), 2047u);
  EXPECT_EQ(lines[1].size(), 2047u);
  // 5000 - 2 * 2047 = 906, and the CR is not counted.
  EXPECT_EQ(lines[2].size(), 906u);
  EXPECT_EQ(lines[3], "next");
}

TEST(HttpParse, HttpDatesAreEnglishAndInUtc) {
  EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  // 1700000000 s are 19675 days and 80000 s, which is 22:13:20. As 19675 leaves 5 when divided by
  // 7, the day is five after Thursday.
  EXPECT_EQ(FormatHttpDate(1700000000), "Tue, 14 Nov 2023 22:13:20 GMT");
}

TEST(HttpParse, PlaylistNamesOneSegmentByItsSequence) {
  // The arguments are sequence, duration and port. The sequence appears twice, as the media
  // sequence and inside the segment's name, and the two must agree.
  EXPECT_EQ(FormatPlaylist(10003, 2, 8080),
            "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:10003\n#EXTINF:2,\n"
            "http://127.0.0.1:8080/lumivexa10003.ts\n");
}

TEST(HttpServerSettings, DefaultsAreTheWaitsThePlayerSees) {
  const HttpServerSettings settings;
  EXPECT_EQ(settings.acceptWaitMs, 1000);
  EXPECT_EQ(settings.readTimeoutMs, 2000);
  EXPECT_TRUE(settings.logFile.empty());
}

}  // namespace
