// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a photo in the editor reads its sidecar from disk once and scans it once, the open's
// first render included: the develop the editor opens with comes from that one read. Opens are
// heard through the input-file hook, scans through the scanner's observer, by the text scanned.
#include "editor/develop_map.h"
#include "foundation/input_file.h"
#include "tests/editor/controller_test_support.h"
#include "xmp/xmp_text.h"

#include <atomic>

namespace editor_open_reads_test {

using controller_test::ControllerTest;

std::atomic<int> sidecarOpens{0};
int countSidecarOpens(pm::InputFileStep step, const std::string& file, size_t*) {
  if (step == pm::InputFileStep::Open && pm::path::lowercaseExtension(file) == "xmp") ++sidecarOpens;
  return 0;
}

class EditorOpenReads : public ControllerTest {
protected:
  void TearDown() override {
    pm::setInputFileFaultHook(nullptr);
    pm::xmp::setTextScanObserver({});
    ControllerTest::TearDown();
  }
};

TEST_F(EditorOpenReads, OpeningAPhotoReadsAndScansItsSidecarOnce) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "convert missing";
  controller_test::installRealDevelopFiles();
  const std::string dir = pm::test::makeTempDir("open-reads");
  const std::string photo = dir + "/shot.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "32x24", "plasma:", photo}), 0);
  // The program's own sidecar: a curve and a layer chain.
  ns::Dict develop;
  const double points[] = {0.0, 0.0, 0.5, 0.62, 1.0, 1.0};
  develop.set("cr.tc.n", 6.0);
  for (int i = 0; i < 6; ++i) develop.set("cr.tc." + std::to_string(i), points[i]);
  develop.set("pm.chain", "[{\"op\":\"grain\",\"amount\":0.3}]");
  ASSERT_EQ(pm::editor::writeDevelopToSidecar(photo, develop), "");
  const std::string text = pm::test::readFile(dir + "/shot.xmp");
  ASSERT_FALSE(text.empty());

  std::atomic<int> scans{0};
  pm::xmp::setTextScanObserver([&](std::string_view scanned) { scans += scanned == text; });
  pm::setInputFileFaultHook(countSidecarOpens);
  controller->openPhoto(photo);
  settle();
  pm::setInputFileFaultHook(nullptr);
  pm::xmp::setTextScanObserver({});
  EXPECT_EQ(sidecarOpens.load(), 1);
  EXPECT_EQ(scans.load(), 1);
  // The develop opened is the sidecar's.
  EXPECT_NE(pm::editor::stringValue(controller->develop, "pm.chain").find("grain"), std::string::npos);
  EXPECT_DOUBLE_EQ(pm::editor::numberValue(controller->develop, "cr.tc.3", 0), 0.62);
  EXPECT_FALSE(renderer.calls().empty()) << "the open renders its photo";
}

} // namespace editor_open_reads_test
