// SPDX-License-Identifier: GPL-3.0-or-later
// One thumbnail generation of an edited photo reads its sidecar from disk once and scans it once:
// the develop state and the develop request come from the record the sidecar manager read, and
// the develop takes the scan that read made. Opens are heard through the input-file hook, scans
// through the scanner's observer.
#include "cache_test_support.h"
#include "decode/engine_services.h"
#include "decode/raw_engine.h"
#include "foundation/input_file.h"
#include "service_test_support.h"
#include "tests/decode/fake_develop.h"
#include "xmp/xmp_text.h"

#include <gtest/gtest.h>

#include <atomic>

namespace sidecar_reads_test {

using pm::cache::MultiResolutionCache;
using pm::cache::Resolution;

std::atomic<int> sidecarOpens{0};
int countSidecarOpens(pm::InputFileStep step, const std::string& file, size_t*) {
  if (step == pm::InputFileStep::Open && pm::path::lowercaseExtension(file) == "xmp") ++sidecarOpens;
  return 0;
}

TEST(SidecarReads, AThumbnailGenerationReadsAndScansThePhotosSidecarOnce) {
  pm::decode::detail::resetEngineServicesForTesting();
  pm::decode::detail::resetRawEngineStateForTesting();
  pm::decode::test::installRecordingDevelop();
  const std::string folder = pm::test::makeTempDir("reads");
  const std::string photo = pm::path::join(folder, "edited.jpg");
  ASSERT_TRUE(pm::cache::test::convert({"-size", "300x200", "plasma:", "-quality", "90", photo}));
  const std::string text =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
      "crs:Contrast2012=\"+25\" crs:Exposure2012=\"+0.40\"/></rdf:RDF></x:xmpmeta>\n";
  ASSERT_TRUE(pm::test::writeFile(pm::path::join(folder, "edited.xmp"), text));

  auto impl = std::make_shared<MultiResolutionCache::Impl>(pm::cache::test::plainConfig());
  impl->startWorkers = false;
  impl->start();
  int scans = 0;
  pm::xmp::setTextScanObserver([&](std::string_view scanned) { scans += scanned == text; });
  pm::setInputFileFaultHook(countSidecarOpens);
  // What the scheduler does for a cell: the photo's develop state, then its levels.
  const pm::cache::XMPTransformState state = impl->currentTransformState(photo);
  pm::cache::CacheError error;
  const auto made = impl->generateLevels(photo, {Resolution::r256}, state, nullptr, error, false);
  pm::setInputFileFaultHook(nullptr);
  pm::xmp::setTextScanObserver({});
  impl->stop();
  ASSERT_TRUE(made) << error.message;
  EXPECT_TRUE(state.hasEdits());
  EXPECT_EQ(pm::decode::detail::standInState().developCalls, 1);
  EXPECT_EQ(sidecarOpens.load(), 1);
  EXPECT_EQ(scans, 1);
}

} // namespace sidecar_reads_test
