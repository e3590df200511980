// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's HTTP client against the loopback server: the feed address, downloads to a file,
// feed fetches, and the error texts of each failure.
#include "tests/support/loopback_server.h"
#include "tests/support/test_support.h"
#include "win/updater/update_http.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using pm::test::LoopbackReply;
using pm::test::LoopbackServer;
using vxupdate::DownloadResult;
using vxupdate::FetchResult;

// Exercises http_download and http_fetch against a loopback server that can stay silent, break
// off, stall or leave out the length. Tables pair each reply with the full result: flags, status,
// byte count, error text, progress calls and the file left behind. The results keep three endings
// apart, namely a network failure, a cancellation, and a refusal or local error where neither flag
// is set. Bodies come from a computed pattern, so a file can be compared byte for byte with the
// part of the body it should hold.
constexpr int32_t kTimeout = 10000;

std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  // The first term alone would repeat every 256 bytes. Adding i / 7 shifts the sequence, so a
  // chunk written at a wrong place shows up. At i = 7 the sum is 917 + 1 = 918, and its low byte
  // is 150.
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + i / 7) & 0xFF);
  return bytes;
}

bool exists(const std::string& path) {
  std::error_code ec;
  // The overload with an error code returns false on a failure where the other one would throw.
  return std::filesystem::exists(path, ec);
}

struct Progress {
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  size_t stopAfter = SIZE_MAX;
  vxupdate::DownloadProgress function() {
    // The callback holds this, so the Progress object must outlive the download. It returns false
    // once stopAfter calls are recorded: with 1, the first call already stops; with SIZE_MAX, none
    // does.
    return [this](uint64_t written, uint64_t length) {
      calls.emplace_back(written, length);
      return calls.size() < stopAfter;
    };
  }
};

TEST(UpdaterHttpFeed, FeedAddressTable) {
  const std::string fallback = vxupdate::feed_url(); // the build's own, with the variable unset
  unsetenv("PM_UPDATE_FEED");
  EXPECT_EQ(fallback, vxupdate::feed_url());
  // An empty value counts as unset. 2047 characters is the longest address taken; at 2048 the
  // whole value is dropped for the fallback, not shortened.
  struct Case {
    std::string value;
    bool used;
  } cases[] = {
      {"https://updates.example/feed.xml", true},
      {"http://updates.example/feed.xml", true}, // taken; the request refuses it
      {"", false},
      {std::string(2047, 'a'), true},
      {std::string(2048, 'a'), false},
  };
  for (const Case& c : cases) {
    setenv("PM_UPDATE_FEED", c.value.c_str(), 1);
    EXPECT_EQ(c.used ? c.value : fallback, vxupdate::feed_url()) << c.value.size();
  }
  EXPECT_EQ("Plovermark-Linux/27.0", vxupdate::user_agent());
}

TEST(UpdaterHttpFeed, ErrorTextCarriesTheCurlCodeWithinItsLimit) {
  EXPECT_EQ("the server did not answer (curl error 28)",
            vxupdate::winhttp_error("the server did not answer", 28));
  // 200 characters plus the code's suffix exceed the limit, and the result is cut to exactly that
  // size.
  const std::string long_ = vxupdate::winhttp_error(std::string(200, 'x').c_str(), 7);
  EXPECT_EQ(vxupdate::kErrorTextLimit, long_.size());
}

} // namespace

// Gives each test a running server and a fresh folder, so a file found there was made by that
// test.
class UpdaterHttp : public ::testing::Test {
protected:
  void SetUp() override {
    pm::test::allowLoopbackNetwork();
    ASSERT_TRUE(server.running()) << server.error();
    folder = pm::test::makeTempDir("downloads");
  }
  LoopbackServer server;
  std::string folder;
};

namespace {

TEST_F(UpdaterHttp, RequestsThatAreNotMadeOrNotAnswered) {
  pm::test::ClosedPort closedPort;
  const std::string closed = closedPort.url();
  // The server takes this request and leaves it without a reply, which ends in curl's time-out
  // code 28. The closed port refuses the connection instead, code 7.
  LoopbackReply silent;
  silent.noAnswer = true;
  ASSERT_TRUE(server.answer("/silent", silent));
  // Each row must fail in the same way for a download and a fetch. Plain http is refused for an
  // outside host, although the loopback address is accepted with it. The over-long host has 252 +
  // 4 = 256 characters, and the over-long path 1 + 4095 = 4096.
  struct Case {
    const char* what;
    std::string url;
    const char* networkOff;
    std::string error;
  } cases[] = {
      {"switched off", server.url("/p"), "1",
       "the network is switched off for this process (PM_NETWORK_OFF)"},
      {"ftp", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/p", nullptr, "the address is not valid"},
      {"feed in the clear", "http://updates.example/feed.xml", nullptr, "the address is not valid"},
      {"empty", "", nullptr, "the address is not valid"},
      {"long host", "https://" + std::string(252, 'h') + ".com/", nullptr, "the address is not valid"},
      {"long path", server.url("/" + std::string(4095, 'p')), nullptr, "the address is not valid"},
      {"closed port", closed, nullptr, "the server could not be reached (curl error 7)"},
      {"no answer", server.url("/silent"), nullptr, "the server did not answer (curl error 28)"},
  };
  for (const Case& c : cases) {
    // The variable is set or removed for each row, otherwise the first row's switch would also
    // fail the later ones, with the wrong text.
    if (c.networkOff)
      setenv("PM_NETWORK_OFF", c.networkOff, 1);
    else
      unsetenv("PM_NETWORK_OFF");
    const std::string path = folder + "/package.zip";
    // A shorter time-out than kTimeout, because the silent row waits it out twice.
    const DownloadResult d = vxupdate::http_download(c.url, path, 1000);
    EXPECT_TRUE(d.networkFailed) << c.what;
    EXPECT_FALSE(d.succeeded) << c.what;
    EXPECT_EQ(c.error, d.error) << c.what;
    EXPECT_FALSE(exists(path)) << c.what;
    const FetchResult f = vxupdate::http_fetch(c.url, 1000);
    EXPECT_TRUE(f.networkFailed) << c.what;
    EXPECT_EQ(c.error, f.error) << c.what;
  }
  // Nothing but the two requests to the silent target reached the server.
  EXPECT_EQ(2u, server.requests().size());
}

TEST_F(UpdaterHttp, DownloadTable) {
  // 600,000 bytes make two full chunks of 262,144 and a rest of 75,712, which gives the three
  // progress calls in the table.
  const std::string body = pattern(600000);
  LoopbackReply chunked = LoopbackReply::text(body);
  // Without a Content-Length the progress callback gets 0 as the length.
  chunked.chunked = true;
  LoopbackReply cut = LoopbackReply::text(body);
  // Of the 300,000 bytes sent, one full chunk reaches the file; the 37,856 after it are neither
  // written nor counted.
  cut.cutAfter = 300000;
  ASSERT_TRUE(server.answer("/", LoopbackReply::text("root")));
  ASSERT_TRUE(server.answer("/package.zip", LoopbackReply::text(body)));
  ASSERT_TRUE(server.answer("/chunked.zip", chunked));
  ASSERT_TRUE(server.answer("/cut.zip", cut));
  ASSERT_TRUE(server.answer("/empty.zip", LoopbackReply::text("")));
  ASSERT_TRUE(server.answer("/partial.zip", LoopbackReply::text(body, 206)));
  // Any status but 200 is refused before a file exists, 206 included, since a part is not the
  // package. A cancelled or interrupted download leaves its partial file behind, so a caller must
  // go by succeeded and not by the file. A cancellation carries no error text, and a file that
  // cannot be created still reports status 200.
  struct Case {
    const char* what;
    std::string url;
    std::string path;
    size_t stopAfter;
    bool succeeded, cancelled, networkFailed;
    int32_t status;
    uint64_t written;
    std::string error;
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    bool file;
  } cases[] = {
      // clang-format off
      {"whole", server.url("/package.zip"), "a", SIZE_MAX, true, false, false, 200, 600000, "",
       {{262144, 600000}, {524288, 600000}, {600000, 600000}}, true},
      {"no Content-Length", server.url("/chunked.zip"), "b", SIZE_MAX, true, false, false, 200, 600000, "",
       {{262144, 0}, {524288, 0}, {600000, 0}}, true},
      {"no path", "http://127.0.0.1:" + std::to_string(server.port()), "c", SIZE_MAX, true, false, false, 200, 4, "",
       {{4, 4}}, true},
      {"empty body", server.url("/empty.zip"), "d", SIZE_MAX, true, false, false, 200, 0, "", {}, true},
      {"stopped after the first chunk", server.url("/package.zip"), "e", 1, false, true, false, 200, 262144, "",
       {{262144, 600000}}, true},
      {"not found", server.url("/missing.zip"), "f", SIZE_MAX, false, false, false, 404, 0, "HTTP 404", {}, false},
      {"partial content", server.url("/partial.zip"), "g", SIZE_MAX, false, false, false, 206, 0, "HTTP 206", {}, false},
      {"cut mid-stream", server.url("/cut.zip"), "h", SIZE_MAX, false, false, true, 200, 262144,
       "the download was interrupted (curl error 18)", {{262144, 600000}}, true},
      {"file not created", server.url("/package.zip"), "no/such/folder/x", SIZE_MAX, false, false, false, 200, 0,
       "the download file could not be created", {}, false},
      // clang-format on
  };
  for (const Case& c : cases) {
    Progress progress;
    progress.stopAfter = c.stopAfter;
    const std::string path = folder + "/" + c.path;
    const DownloadResult d = vxupdate::http_download(c.url, path, kTimeout, progress.function());
    EXPECT_EQ(c.succeeded, d.succeeded) << c.what;
    EXPECT_EQ(c.cancelled, d.cancelled) << c.what;
    EXPECT_EQ(c.networkFailed, d.networkFailed) << c.what;
    EXPECT_EQ(c.status, d.status) << c.what;
    EXPECT_EQ(c.written, d.bytesWritten) << c.what;
    EXPECT_EQ(c.error, d.error) << c.what;
    EXPECT_EQ(c.progress, progress.calls) << c.what;
    EXPECT_EQ(c.file, exists(path)) << c.what;
    if (c.file) {
      const std::string written = pm::test::readFile(path);
      EXPECT_EQ(c.written, written.size()) << c.what;
      // This row's body is the short "root" reply and not the pattern.
      if (c.path == "c") {
        EXPECT_EQ("root", written);
      } else if (c.written > 0) {
        EXPECT_EQ(body.substr(0, c.written), written) << c.what;
      }
    }
  }
  // The address without a path asked for "/", with the updater's agent.
  bool sawRoot = false;
  for (const auto& r : server.requests()) {
    if (r.path == "/") sawRoot = true;
    EXPECT_EQ("Plovermark-Linux/27.0", r.header("User-Agent").value_or(""));
  }
  EXPECT_TRUE(sawRoot);
}

TEST_F(UpdaterHttp, DownloadWriteFailureAndCancelFlag) {
  ASSERT_TRUE(server.answer("/package.zip", LoopbackReply::text(pattern(300000))));
  // On Linux /dev/full can be opened but refuses writes as if the disk were full. This must be
  // reported as a disk problem and not as a network one.
  const DownloadResult full = vxupdate::http_download(server.url("/package.zip"), "/dev/full", kTimeout);
  EXPECT_FALSE(full.succeeded);
  EXPECT_FALSE(full.networkFailed);
  EXPECT_EQ("the download could not be written to disk", full.error);
  EXPECT_EQ(0u, full.bytesWritten);

  // The flag is set before the call, so the download ends as cancelled and not as failed, even
  // without a progress callback.
  std::atomic<bool> cancel{true};
  const DownloadResult cancelled =
      vxupdate::http_download(server.url("/package.zip"), folder + "/c.zip", kTimeout, {}, &cancel);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_FALSE(cancelled.succeeded);
  EXPECT_EQ("", cancelled.error);
}

// A body longer than the feed's length ends the download at that length: nothing past it is
// written, and nothing past it is waited for (each body stalls after 1 MiB, so a download that
// read on would fail with a time-out instead).
TEST_F(UpdaterHttp, ADownloadStopsAtTheLengthTheFeedAnnounced) {
  const std::string body = pattern(4u << 20);
  LoopbackReply announced = LoopbackReply::text(body);
  announced.stallAfter = 1 << 20;
  // Copied from the reply above, so it stalls at the same place but announces no length.
  LoopbackReply chunked = announced;
  chunked.chunked = true;
  ASSERT_TRUE(server.answer("/announced.zip", announced));
  ASSERT_TRUE(server.answer("/chunked.zip", chunked));
  ASSERT_TRUE(server.answer("/exact.zip", LoopbackReply::text(body.substr(0, 300000))));
  // A Content-Length above the limit is refused at once and leaves no file. Without one, the bytes
  // up to the limit are written before the excess is noticed: at 300,000 that is one buffer of
  // 262,144 and 37,856 of the next. A body of exactly the limit succeeds.
  struct Case {
    const char* path;
    uint64_t limit;
    bool succeeded;
    uint64_t written;
  } cases[] = {
      {"/announced.zip", 2048, false, 0},      // its Content-Length says 4 MiB: not read at all
      {"/chunked.zip", 2048, false, 2048},     // no Content-Length
      {"/chunked.zip", 300000, false, 300000}, // past the first buffer
      {"/exact.zip", 300000, true, 300000},    // exactly the length
      {"/exact.zip", 299999, false, 0},        // one byte more than announced
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.limit));
    const std::string path = folder + "/bounded.zip";
    // The rows share one path; a file left by the row before would spoil the existence check.
    // Removing a missing file is not an error.
    std::filesystem::remove(path);
    const DownloadResult d =
        vxupdate::http_download(server.url(c.path), path, kTimeout, {}, nullptr, c.limit);
    EXPECT_EQ(c.succeeded, d.succeeded);
    // Running into the stall would set this flag, so false shows that the download ended by
    // itself.
    EXPECT_FALSE(d.networkFailed) << d.error;
    EXPECT_EQ(c.succeeded ? "" : "the download is larger than the update feed announced", d.error);
    EXPECT_EQ(c.written, d.bytesWritten);
    EXPECT_EQ(c.written > 0, exists(path));
    if (c.written > 0) EXPECT_EQ(body.substr(0, c.written), pm::test::readFile(path));
  }
}

TEST_F(UpdaterHttp, FetchTable) {
  const std::string big = folder + "/big.xml";
  // 20 MiB, served from a file, to go well past the cap.
  ASSERT_TRUE(pm::test::writeFile(big, pattern(20u << 20)));
  LoopbackReply huge;
  huge.bodyFile = big;
  LoopbackReply cut = LoopbackReply::text(std::string(100000, 'f'));
  cut.cutAfter = 50000;
  ASSERT_TRUE(server.answer("/feed.xml", LoopbackReply::text("<rss><item/></rss>")));
  ASSERT_TRUE(server.answer("/gone.xml", LoopbackReply::text("<html>not here</html>", 404)));
  ASSERT_TRUE(server.answer("/huge.xml", huge));
  ASSERT_TRUE(server.answer("/cut.xml", cut));

  FetchResult f = vxupdate::http_fetch(server.url("/feed.xml"), kTimeout);
  EXPECT_FALSE(f.networkFailed) << f.error;
  EXPECT_EQ(200, f.status);
  EXPECT_EQ("<rss><item/></rss>", f.body);

  f = vxupdate::http_fetch(server.url("/gone.xml"), kTimeout);
  // For a fetch, a 404 is an answer like any other: the body is handed over and no network failure
  // is set. A download turns the same status into an error.
  EXPECT_FALSE(f.networkFailed);
  EXPECT_EQ(404, f.status);
  EXPECT_EQ("<html>not here</html>", f.body);

  f = vxupdate::http_fetch(server.url("/huge.xml"), kTimeout);
  EXPECT_FALSE(f.networkFailed) << f.error;
  EXPECT_EQ("", f.error);
  // An over-long feed ends without an error, slightly above the cap. A size greater than kFetchCap
  // is therefore the sign that the body is not whole.
  EXPECT_GT(f.body.size(), vxupdate::kFetchCap);
  EXPECT_LE(f.body.size(), vxupdate::kFetchCap + 65536);

  // A feed cut mid-stream is no whole feed: the read failure is reported.
  f = vxupdate::http_fetch(server.url("/cut.xml"), kTimeout);
  EXPECT_TRUE(f.networkFailed);
  EXPECT_EQ("the download was interrupted (curl error 18)", f.error);
  // The status stays 200 and the 50,000 bytes received are kept, so neither of them proves a
  // complete feed.
  EXPECT_EQ(200, f.status);
  EXPECT_EQ(50000u, f.body.size());
}

} // namespace
