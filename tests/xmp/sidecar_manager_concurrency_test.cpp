// SPDX-License-Identifier: GPL-3.0-or-later
// Concurrent use of the sidecar manager: one load per photo, shared results, parallel parses.
#include "xmp/sidecar_manager.h"
#include "xmp/sidecar_parser.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace pm::xmp;

// Races threads against the sidecar manager and the parser, and checks the results after joining
// them, so the checks need no lock. The first test sends eight threads to one photo through
// several managers and demands one record object for them all. The second has four threads parse
// texts of their own and counts the values that come back right.
TEST(SidecarManagerConcurrency, ThreadsAskingForOnePhotoShareOneRecord) {
  std::string dir = pm::test::makeTempDir("threads");
  ASSERT_TRUE(pm::test::writeFile(dir + "/P.CR2", "raw"));
  ASSERT_TRUE(pm::test::writeFile(dir + "/P.xmp",
                                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                  "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                  "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                                  "xmp:Rating=\"4\"/></rdf:RDF></x:xmpmeta>"));
  auto manager = std::make_shared<XMPSidecarManager>();
  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<const XMPMetadata>> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto own = std::make_shared<XMPSidecarManager>(); // managers share the photo cache
      // Each thread writes one element of a vector sized beforehand, so the writes need no lock.
      // Odd indices use their own manager, even ones the common one.
      results[i] = (i % 2 ? own : manager)->metadataFor(dir + "/P.CR2");
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(results[0]);
  EXPECT_EQ(results[0]->basic->rating, 4);
  // Compares pointers, so an equal record loaded a second time would fail.
  for (const auto& r : results) EXPECT_EQ(r, results[0]);
}

TEST(SidecarManagerConcurrency, ParsesRunInParallel) {
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 200; ++k) {
        std::string text =
            "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
            "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" crs:CropUnits=\"" +
            std::to_string(i * 1000 + k) + "\"/></rdf:RDF>";
        // A field no slot's range bounds, so every parse's own value comes back.
        auto m = XMPParser().parse(text);
        // The number is unique because k stays below 200: thread 2 at k = 15 expects 2015.
        if (m && m->cameraRaw->cropUnits == i * 1000 + k) ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 800);
}

} // namespace
