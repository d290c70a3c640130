// The file server over loopback: raw requests against a root holding a master playlist,
// a 1000-byte file, a segment, a sub-directory, and things that must not be served.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ServerFixture.h"

namespace {

using namespace httptest;

// The byte at offset i is the letter i % 26, so a range that starts at the wrong place shows in
// the body: offset 998 gives 998 % 26 = 10, which makes the last two bytes "kl".
std::string Bytes1000() {
  std::string bytes(1000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

// Rows compare the whole body with this text, so any change to the server's error markup has to be
// made here too.
std::string ErrorPage(int code, const char* reason) {
  const std::string c = std::to_string(code);
  return "<HTML><HEAD><TITLE>HTTP " + c + " - " + reason + "</TITLE></HEAD><BODY><H1>HTTP " + c + " - " + reason +
         "<H1><H3>Ostrella/0.0.10</H3></BODY></HTML>";
}

class HttpServerTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    // The expected Content-Length and Content-Range are worked out from this string, so its text
    // can change without touching the table.
    master = "#EXTM3U\n#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=128000\nhttp://127.0.0.1:8080/index.m3u8\n";
    WriteFile(root / "index2.m3u8", master);
    WriteFile(root / "data.bin", Bytes1000());
    // The percent sign is part of the file name. In the request /a%2Fb%zz the %2F becomes a slash,
    // while %zz is no hex pair and has to stay as it is.
    WriteFile(root / "a" / "b%zz", "decoded");
    WriteFile(root / "sub" / "inner.txt", "inner");
    // The extension begins with .ts but is not .ts: a loose match would take this file for a
    // segment and delete it after a GET.
    WriteFile(root / "notes.tsv", "k\tv\n");
    // An empty file has no first or last byte to name, so its answer is expected to carry neither
    // Content-Range nor Content-Length.
    WriteFile(root / "empty.txt", "");
    WriteFile(root / "lumivexa10100.ts", std::string(5000, 'G'));
    ::mkfifo((root / "pipe").c_str(), 0600);
    // These two links leave the root and must be refused, one as a directory on the way and one as
    // the file itself. The relative link after them stays inside and must be followed.
    fs::create_directory_symlink("/etc", root / "outdir");
    fs::create_symlink("/etc/hostname", root / "outfile");
    fs::create_symlink("data.bin", root / "inlink.bin");
  }
  std::string master;
};

TEST_F(HttpServerTest, AnswersEachRequestAsTheTableSays) {
  // The start comes before the table because the expected end of a listing holds the port the
  // server got.
  Start();
  const std::string data = Bytes1000();
  const std::string listingEnd =
      "</PRE><HR><ADDRESS>Ostrella/0.0.10 Server Port " + std::to_string(port) + "</ADDRESS></BODY></HTML>";
  // An empty body in a row is itself a check: the answer must have no body, as for HEAD. Only a
  // row that fills contains is spared the exact comparison, which suits listings, whose full text
  // the test does not fix.
  struct Case {
    const char* what;
    std::string request;
    int code;
    std::vector<std::string> lines;     // header lines that must be there
    std::vector<std::string> absent;    // header names that must not
    std::string body;                   // the exact body, unless contains is given
    std::vector<std::string> contains;  // pieces of the body
  } cases[] = {
      {"master playlist as a plain file",
       "GET /index2.m3u8 HTTP/1.1\r\n\r\n",
       200,
       {"Content-Range: bytes 0-" + std::to_string(master.size() - 1) + "/" + std::to_string(master.size()),
        "Content-Length: " + std::to_string(master.size()), "Server: Ostrella/0.0.10", "Connection: close"},
       {"Content-Type"},
       master,
       {}},
      {"decoded path, query dropped", "GET /a%2Fb%zz?x=1 HTTP/1.1\r\n\r\n", 200, {}, {}, "decoded", {}},
      {"parent directory", "GET /../etc/passwd HTTP/1.1\r\n\r\n", 403, {}, {}, ErrorPage(403, "Forbidden"), {}},
      {"dots inside a name", "GET /x..ts HTTP/1.1\r\n\r\n", 403, {}, {}, ErrorPage(403, "Forbidden"), {}},
      {"HEAD of a forbidden path", "HEAD /x..ts HTTP/1.1\r\n\r\n", 403, {}, {}, "", {}},
      {"directory without its slash",
       "GET /sub HTTP/1.1\r\n\r\n",
       301,
       {"Location: /sub/"},
       {"Content-Length"},
       ErrorPage(301, "Moved Permanently"),
       {}},
      {"listing of the root",
       "GET / HTTP/1.1\r\n\r\n",
       201,
       {"Content-Type: text/html"},
       {"Content-Length"},
       "",
       {"<TITLE>Index of /</TITLE>", "<A href=\"/sub/\">sub/</A>\n", "<A href=\"/data.bin\">data.bin</A>\n",
        listingEnd}},
      {"listing of a sub-directory",
       "GET /sub/ HTTP/1.1\r\n\r\n",
       201,
       {},
       {},
       "",
       {"Index of /sub/", "<A href=\"/\">../</A>\n", "<A href=\"/sub/inner.txt\">inner.txt</A>\n"}},
      {"first two bytes",
       "GET /data.bin HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n",
       206,
       {"Content-Range: bytes 0-1/1000", "Content-Length: 2"},
       {},
       "ab",
       {}},
      {"open-ended range",
       "GET /data.bin HTTP/1.1\r\nRange: bytes=998-\r\n\r\n",
       206,
       {"Content-Range: bytes 998-999/1000", "Content-Length: 2"},
       {},
       data.substr(998),
       {}},
      {"range past the end",
       "GET /data.bin HTTP/1.1\r\nRange: bytes=1000-\r\n\r\n",
       416,
       {},
       {"Content-Range", "Content-Length", "Last-Modified"},
       ErrorPage(416, "Requested Range Not Satisfiable"),
       {}},
      {"range past the end with If-Range",
       "GET /data.bin HTTP/1.1\r\nRange: bytes=1000-\r\nIf-Range: x\r\n\r\n",
       200,
       {"Content-Range: bytes 0-999/1000", "Content-Length: 1000"},
       {},
       data,
       {}},
      {"bare LF line ends", "GET /data.bin HTTP/1.1\nRange: bytes=0-2\n\n", 206, {"Content-Length: 3"}, {}, "abc", {}},
      {"HEAD of a file",
       "HEAD /data.bin HTTP/1.1\r\n\r\n",
       200,
       {"Content-Length: 1000", "Content-Range: bytes 0-999/1000"},
       {},
       "",
       {}},
      {"content type by extension",
       "GET /sub/inner.txt HTTP/1.1\r\n\r\n",
       200,
       {"Content-Type: text/plain"},
       {},
       "inner",
       {}},
      {"empty file", "GET /empty.txt HTTP/1.1\r\n\r\n", 200, {}, {"Content-Length", "Content-Range"}, "", {}},
      {"nothing there", "GET /nothere HTTP/1.1\r\n\r\n", 404, {}, {}, ErrorPage(404, "Not Found"), {}},
      {"neither file nor directory", "GET /pipe HTTP/1.1\r\n\r\n", 403, {}, {}, ErrorPage(403, "Forbidden"), {}},
      {"symlinked directory leading out",
       "GET /outdir/hostname HTTP/1.1\r\n\r\n",
       403,
       {},
       {},
       ErrorPage(403, "Forbidden"),
       {}},
      {"symlinked file leading out", "GET /outfile HTTP/1.1\r\n\r\n", 403, {}, {}, ErrorPage(403, "Forbidden"), {}},
      {"symlink inside the root", "GET /inlink.bin HTTP/1.1\r\n\r\n", 200, {"Content-Length: 1000"}, {}, data, {}},
      {"decoded NUL byte", "GET /data.bin%00.ts HTTP/1.1\r\n\r\n", 400, {}, {}, ErrorPage(400, "Bad Request"), {}},
      {"empty path", "GET  HTTP/1.1\r\n\r\n", 400, {}, {}, ErrorPage(400, "Bad Request"), {}},
      {"OPTIONS",
       "OPTIONS * HTTP/1.1\r\n\r\n",
       200,
       {"Allow: GET,HEAD", "Public: OPTIONS,GET,HEAD"},
       {"Content-Length"},
       "",
       {}},
      {"unknown method", "PUT / HTTP/1.1\r\n\r\n", 501, {"Server: Ostrella/0.0.10"}, {}, "", {}},
      {"lower-case method", "get / HTTP/1.1\r\n\r\n", 501, {}, {}, "", {}},
  };
  // Over 1000 bytes the last offset is 999: "998-" gives two bytes, while "1000-" starts one past
  // the end and gets 416. With an If-Range that does not match, the Range is dropped and the whole
  // file comes with 200.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Response r = Get(c.request);
    // This holds for every row, the refused and unknown methods included.
    EXPECT_EQ(r.statusLine.substr(0, 9), "HTTP/1.1 ");
    EXPECT_EQ(r.code, c.code) << r.raw.substr(0, 400);
    for (const auto& line : c.lines) EXPECT_TRUE(r.Has(line)) << line << "\n" << r.raw.substr(0, 400);
    for (const auto& name : c.absent) EXPECT_FALSE(r.HasHeader(name)) << name;
    EXPECT_TRUE(r.HasHeader("Date"));
    // The body is compared even when the row expects it to be empty.
    if (c.contains.empty()) {
      EXPECT_EQ(r.body, c.body);
    } else {
      for (const auto& piece : c.contains) EXPECT_NE(r.body.find(piece), std::string::npos) << piece << "\n" << r.body;
    }
  }
  // The root's listing leaves out "." and "..".
  const Response listing = Get("GET / HTTP/1.1\r\n\r\n");
  // Only the root is held to this; the listing of /sub/ does have a "../" link, leading to its
  // parent.
  EXPECT_EQ(listing.body.find(">../<"), std::string::npos);
  EXPECT_EQ(listing.body.find(">./<"), std::string::npos);
  EXPECT_TRUE(fs::exists(root / "notes.tsv"));
  // The server is still there after every kind of answer.
  EXPECT_EQ(Get("GET /data.bin HTTP/1.1\r\n\r\n").code, 200);
}

TEST_F(HttpServerTest, HeadLeavesASegmentAndGetDeletesItOnceSent) {
  Start();
  // HEAD announces the full 5000 bytes but sends none of them, so it must not count as the segment
  // having been fetched.
  const Response head = Get("HEAD /lumivexa10100.ts HTTP/1.1\r\n\r\n");
  EXPECT_EQ(head.code, 200);
  EXPECT_TRUE(head.Has("Content-Length: 5000"));
  EXPECT_TRUE(head.body.empty());
  EXPECT_TRUE(fs::exists(root / "lumivexa10100.ts"));

  // A range that stops short leaves the segment for the rest of it.
  const Response part = Get("GET /lumivexa10100.ts HTTP/1.1\r\nRange: bytes=0-99\r\n\r\n");
  EXPECT_EQ(part.code, 206);
  EXPECT_EQ(part.body.size(), 100u);
  EXPECT_TRUE(fs::exists(root / "lumivexa10100.ts"));

  // An open range from 0 covers all 5000 bytes. The answer is still 206, but the segment counts as
  // sent whole and is deleted, so the next request finds nothing.
  const Response get = Get("GET /lumivexa10100.ts HTTP/1.1\r\nRange: bytes=0-\r\n\r\n");
  EXPECT_EQ(get.code, 206);
  EXPECT_EQ(get.body, std::string(5000, 'G'));
  EXPECT_FALSE(fs::exists(root / "lumivexa10100.ts"));
  EXPECT_EQ(Get("GET /lumivexa10100.ts HTTP/1.1\r\n\r\n").code, 404);

  // A whole GET of a file that is not a segment leaves it in place.
  EXPECT_EQ(Get("GET /notes.tsv HTTP/1.1\r\n\r\n").code, 200);
  EXPECT_TRUE(fs::exists(root / "notes.tsv"));
  EXPECT_TRUE(
      log.Contains("send file data end and exit the fileName:.//lumivexa10100.ts Filesize = 5000 SendSize=5000\n"));
}

TEST_F(HttpServerTest, IfModifiedSinceWithTheSameDateGetsNotModified) {
  Start();
  const Response first = Get("GET /data.bin HTTP/1.1\r\n\r\n");
  // The date is taken from the server's own answer, so the test needs to know neither the file's
  // time nor how it is formatted.
  const std::string date = first.Header("Last-Modified");
  // Without a date the requests below would compare nothing, so the test ends here.
  ASSERT_FALSE(date.empty());
  const Response again = Get("GET /data.bin HTTP/1.1\r\nIf-Modified-Since: " + date + "\r\n\r\n");
  EXPECT_EQ(again.code, 304);
  EXPECT_TRUE(again.body.empty());
  // The length given is that of the file, not of this answer, whose body is empty.
  EXPECT_TRUE(again.Has("Content-Length: 1000"));
  EXPECT_TRUE(again.Has("Last-Modified: " + date));
  // A browser's longer form of the same date still matches; another date does not.
  EXPECT_EQ(Get("GET /data.bin HTTP/1.1\r\nIf-Modified-Since: " + date + "; length=1000\r\n\r\n").code, 304);
  // The file was written during this test, so it is newer than 1970 and comes in full.
  EXPECT_EQ(Get("GET /data.bin HTTP/1.1\r\nIf-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT\r\n\r\n").code, 200);
}

TEST_F(HttpServerTest, ASilentClientIsDroppedUnansweredAndTheNextIsServed) {
  // The wait is short because the test sits through it twice, once for each silent client.
  settings.readTimeoutMs = 150;
  Start();
  Client silent(port);
  ASSERT_TRUE(silent.connected);
  // ReadAll gives an empty string when the connection ends without a byte, so not even an error
  // page may come before the close.
  EXPECT_EQ(silent.ReadAll(), "") << "dropped without a byte";
  EXPECT_TRUE(log.Contains("--------------------http server recv select time over\n"));
  // Half a request line, then silence: dropped the same way.
  Client half(port);
  half.Send("GET /data.b");
  EXPECT_EQ(half.ReadAll(), "");
  EXPECT_EQ(Get("GET /data.bin HTTP/1.1\r\n\r\n").code, 200);
}

TEST_F(HttpServerTest, AStalledHeaderBlockIsDroppedUnanswered) {
  settings.readTimeoutMs = 150;
  Start();
  Client client(port);
  // The request line is complete and names a file that exists, yet without the empty line after
  // the headers the server must not answer it.
  client.Send("GET /data.bin HTTP/1.1\r\nHost: x\r\n");
  EXPECT_EQ(client.ReadAll(), "");
  EXPECT_EQ(Get("GET /data.bin HTTP/1.1\r\n\r\n").code, 200);
}

TEST_F(HttpServerTest, TheRequestLogNamesPeerPathStatusAndType) {
  // The setting has to be made before Start for this run to log to the file.
  settings.logFile = (root / "ostrella.log").string();
  Start();
  Get("GET /sub/inner.txt HTTP/1.1\r\n\r\n");
  Get("PUT /x HTTP/1.1\r\n\r\n");
  // The log is read only after the run has ended, so no line is still on its way to the file.
  Stop();
  const std::string text = ReadFile(root / "ostrella.log");
  EXPECT_NE(text.find(" /sub/inner.txt 200 OK : text/plain\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"127.0.0.1:"), std::string::npos);
  // For a request that names no served file the line ends with the request line itself, where a
  // served file has its content type.
  EXPECT_NE(text.find(" 501 Not Implemented : PUT /x HTTP/1.1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("GetHead request new fileName:.//sub/inner.txt\n"), std::string::npos);
}

TEST_F(HttpServerTest, ABrokenTransferStopsTheServerAndReportsIt) {
  // Larger than what the loopback socket buffers hold, so the sends are still going when
  // the player's connection is reset.
  WriteFile(root / "lumivexa10200.ts", std::string(32 << 20, 'B'));
  Start();
  Client player(port);
  player.Send("GET /lumivexa10200.ts HTTP/1.1\r\n\r\n");
  // The reset must hit a transfer under way, so the test waits for the first bytes and takes up to
  // 1024 of them before it aborts.
  ASSERT_TRUE(player.Readable(20000));
  char some[1024];
  ASSERT_GT(::recv(player.Fd(), some, sizeof some, 0), 0);
  player.Abort();
  // Nobody calls Stop here: unlike a client that only stalls, a reset connection ends the whole
  // run.
  ASSERT_TRUE(WaitFor([&] { return done.load(); })) << "the server stops by itself";
  EXPECT_EQ(http.GetHttpServerState(), HTTP_SERVER_TRANSFER_BROKE);
  EXPECT_TRUE(log.Contains("---Transmission ended prematurely by send ret = -1 error and retval = "));
  // The segment is gone although it was not sent whole, the opposite of what happens when a client
  // stops reading and is dropped at the send deadline.
  EXPECT_FALSE(fs::exists(root / "lumivexa10200.ts"));
}

TEST_F(HttpServerTest, AStopWakesEveryWaitOfTheServer) {
  // Waits far longer than the test may run: only the stop's wake-up ends them.
  settings.acceptWaitMs = 600000;
  settings.readTimeoutMs = 600000;
  Start();
  EXPECT_EQ(Get("GET /data.bin HTTP/1.1\r\n\r\n").code, 200) << "no pause after a served connection";
  Client silent(port);
  // The header block is left open, so the server goes on waiting for more of it.
  silent.Send("GET /data.bin HTTP/1.1\r\n");
  // The log line shows that the request line has been read. Stopping any earlier might catch the
  // server in another wait than the one for the headers.
  ASSERT_TRUE(WaitFor([&] { return log.Contains("GetHead request new fileName:.//data.bin\n"); }));
  Stop();
  EXPECT_EQ(silent.ReadAll(), "");

  // And the idle accept wait.
  Start();
  // No client connects in this run, so the accept wait is the one the stop has to end.
  Stop();
}

TEST_F(HttpServerTest, AStopBeforeTheArmedRunHasBegunIsKeptAndEndsItAtOnce) {
  // The owner arms the run, and the stop comes before the thread has even started the
  // server: the server must not take the stop back when its accept loop begins.
  settings.acceptWaitMs = 600000;  // only the stop can end the accept wait
  // The steps are spelled out instead of being left to Start, because the stop has to fall between
  // arming the run and starting its thread.
  http.SetHttpServerSettings(settings);
  int socket = -1;
  // Port 0 lets the system pick a free port; the number is then read back from the socket.
  ASSERT_EQ(http.CreateHttpServer(0, &socket), 1);
  port = http.GetSocketPort(socket);
  http.ArmHttpServer();
  http.stopHttpServer();
  // This is cleared before the thread exists. Clearing it afterwards could wipe out the true that
  // a run ending at once has already set.
  done = false;
  thread = Platform::StartNamedThread("HttpServerThread", [this, socket] {
    http.startHttpServer(root.c_str(), port, socket, 2, 10001, 1);
    done = true;
  });
  ASSERT_TRUE(WaitFor([&] { return done.load(); })) << "a stop before the start was lost";
  thread.join();
  EXPECT_TRUE(log.Contains("----Http Server stopped before it began"));
  // With the listening socket closed, nothing accepts on that port any more and the connection
  // fails.
  EXPECT_FALSE(Client(port).connected) << "the stopped run let go of its socket";

  // The latch lasts for that run only, and a stop with no run armed is not kept.
  http.stopHttpServer();
  // The stop just above came with no run armed. Had it been kept, this run would end at once and
  // the request would get no answer.
  Start();
  EXPECT_EQ(Get("GET /data.bin HTTP/1.1\r\n\r\n").code, 200);
  Stop();

  // An armed run that never began (its thread ended first) is dropped with its stop.
  http.ArmHttpServer();
  http.stopHttpServer();
  // Disarming clears both the armed run and the stop waiting for it; a stop left behind would end
  // the run started next.
  http.DisarmHttpServer();
  Start();
  EXPECT_EQ(Get("GET /data.bin HTTP/1.1\r\n\r\n").code, 200);
}

TEST_F(HttpServerTest, PortZeroStandsForTheSocketsOwnPort) {
  // The server is given port 0 although its socket is bound to a real one, so it has to find the
  // number out from the socket.
  Start(10001, 2, 1, /*passPortZero=*/true);
  const Response listing = Get("GET / HTTP/1.1\r\n\r\n");
  // The footer of a listing prints the port the server believes it has, which makes it visible
  // from outside.
  EXPECT_NE(listing.body.find("Server Port " + std::to_string(port) + "</ADDRESS>"), std::string::npos);
}

TEST(HttpServerStart, RefusesAMissingRootAndReportsSocketFailures) {
  // The capture is created before the server object and so outlives it, as locals are destroyed in
  // reverse order.
  testsupport::LogCapture log;
  HttpSvrInterface http;
  int socket = -1;
  ASSERT_EQ(http.CreateHttpServer(0, &socket), 1);
  EXPECT_TRUE(log.Contains("--- CreateSocket Listening on port 0 ---"));
  EXPECT_TRUE(log.Contains("----CreateSocket Succeeded\n"));
  const int port = http.GetSocketPort(socket);
  // A second socket on the same port fails to bind; the caller tries the next port.
  int other = -1;
  // The first socket still holds the port. Error 98 is EADDRINUSE on Linux, and the output socket
  // must stay at -1 after the failure.
  EXPECT_EQ(http.CreateHttpServer(static_cast<std::uint16_t>(port), &other), -1);
  EXPECT_EQ(other, -1);
  EXPECT_TRUE(log.Contains("Critical: bind() failed with error 98"));

  // The call takes over the socket even when it refuses to start: the port can be bound again
  // below without the test ever closing it.
  http.startHttpServer("/nonexistent/zarnex-root", port, socket, 2, 10001, 1);  // returns at once
  // 70000 is above 65535, the highest port there is, and -1 is no socket.
  http.startHttpServer("/tmp", 70000, -1, 2, 10001, 1);
  // The exit line belongs to a run that got going; neither of the two calls may get that far.
  EXPECT_FALSE(log.Contains("----Http Server thread exit"));
  // The refused start let go of the socket: the port is free again.
  ASSERT_EQ(http.CreateHttpServer(static_cast<std::uint16_t>(port), &other), 1);
  ::close(other);

  int bad = -1;
  // No part of an IPv4 address can exceed 255, so this text fails as an address before any bind is
  // tried.
  EXPECT_EQ(httpserver::CreateSocket(&bad, 0, "999.1.1.1"), -1);
  EXPECT_TRUE(log.Contains("Critical: Interface address \"999.1.1.1\" is not valid.\n"));
}

}  // namespace

namespace {

// A page in the user's browser whose own name was made to resolve to 127.0.0.1 sends
// that name as its Host: such requests get nothing. And only the stream is served.
TEST_F(HttpServerTest, OnlyRequestsForThisServerAndOnlyTheStreamAreAnswered) {
  settings.streamFilesOnly = true;
  // Both archives really exist in the root, so their 404 comes from the setting and not from a
  // missing file. The word in this one is what the loop looks for in refused answers.
  WriteFile(root / "property.rtf", "[\"settings\"]");
  WriteFile(root / "ZX1234.rtf", "[\"box\"]");
  Start();
  // The port differs from run to run, and a Host line has to carry the right one to be accepted.
  const std::string p = std::to_string(port);
  // The codes tell the reasons apart: 400 when Host is missing in HTTP/1.1 or given twice, 403
  // when it names another host or port, 404 when it is right but the path is not part of the
  // stream. HTTP/1.0 does not require a Host, so leaving it out is accepted there, but a wrong one
  // is not. The segment is asked for with HEAD, which leaves it in place.
  struct Case {
    const char* what;
    std::string request;
    int code;
  } cases[] = {
      {"127.0.0.1 and the port", "GET /index2.m3u8 HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n", 200},
      {"localhost and the port", "GET /index2.m3u8 HTTP/1.1\r\nHost: localhost:" + p + "\r\n\r\n", 200},
      {"localhost in capitals", "HEAD /index2.m3u8 HTTP/1.1\r\nhost: LOCALHOST:" + p + "\r\n\r\n", 200},
      {"another name", "GET /index2.m3u8 HTTP/1.1\r\nHost: attacker.example:" + p + "\r\n\r\n", 403},
      {"a name ending in localhost", "GET /index2.m3u8 HTTP/1.1\r\nHost: evil-localhost:" + p + "\r\n\r\n", 403},
      {"another port", "GET /index2.m3u8 HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", 403},
      {"no port", "GET /index2.m3u8 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 403},
      {"two Host lines", "GET /index2.m3u8 HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nHost: a.example\r\n\r\n", 400},
      {"HTTP/1.1 without Host", "GET /index2.m3u8 HTTP/1.1\r\n\r\n", 400},
      {"HTTP/1.0 without Host", "GET /index2.m3u8 HTTP/1.0\r\n\r\n", 200},
      {"HTTP/1.0 with another name", "GET /index2.m3u8 HTTP/1.0\r\nHost: a.example:" + p + "\r\n\r\n", 403},
      {"a segment", "HEAD /lumivexa10100.ts HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n", 200},
      {"the settings archive", "GET /property.rtf HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n", 404},
      {"a box's archive", "GET /ZX1234.rtf HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n", 404},
      {"any other file", "GET /data.bin HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n", 404},
      {"the directory listing", "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n", 404},
      {"a segment-like name below", "GET /sub/lumivexa1.ts HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client client(port);
    // SendRaw passes the request on as written. Send adds a Host line of its own, which would
    // spoil the rows that have none or that count them.
    ASSERT_TRUE(client.SendRaw(c.request));
    const Response r = ParseResponse(client.ReadAll());
    EXPECT_EQ(r.code, c.code) << r.raw;
    // A refusal must not carry any of the archive's text either.
    if (c.code != 200) {
      EXPECT_EQ(r.body.find("settings"), std::string::npos);
    }
  }
}

}  // namespace
