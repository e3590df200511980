// SPDX-License-Identifier: GPL-3.0-or-later
// An edit of an existing sidecar lexes the text it read once: a metadata write's parse of the old
// record hands its tags to the patch, and a rating write reads the dates and patches from one scan.
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_manager.h"
#include "xmp/sidecar_parser.h"
#include "xmp/xmp_text.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>

namespace pm::xmp {
namespace {

const std::string kData = std::string(PM_SOURCE_DIR) + "/tests";

// Counts the scans and parses of every text while it lives.
class LexCounter {
public:
  LexCounter() {
    setTextScanObserver([this](std::string_view text) {
      std::lock_guard lock(mutex_);
      ++counts_[std::string(text)];
    });
  }
  ~LexCounter() { setTextScanObserver({}); }
  int of(const std::string& text) {
    std::lock_guard lock(mutex_);
    const auto it = counts_.find(text);
    return it == counts_.end() ? 0 : it->second;
  }

private:
  std::mutex mutex_;
  std::map<std::string, int> counts_;
};

TEST(SidecarEditScans, AnEditLexesTheSidecarItReadsOnce) {
  const std::string dir = test::makeTempDir("edit_scans");
  using Edit = std::function<SidecarWriteResult(const std::string& photo, XMPMetadata record)>;
  const std::pair<const char*, Edit> edits[] = {
      {"metadata write",
       [](const std::string& photo, XMPMetadata record) {
         if (!record.basic) record.basic.emplace();
         record.basic->rating = 3;
         record.basic->label = "Green";
         return writeMetadata(record, photo);
       }},
      {"rating write", [](const std::string& photo,
                          XMPMetadata) { return writeSidecarRating(sharedSidecarManager(), 2, photo); }},
  };
  int n = 0;
  for (const char* path : {"/data/decode/exiftool_develop.xmp", "/data/decode/exiv2_attribute.xmp",
                           "/decode/testdata/xmp_golden/inputs/own_chain.xmp",
                           "/decode/testdata/xmp_golden/inputs/hand_mixed.xmp"}) {
    const std::string text = test::readFile(kData + path);
    ASSERT_FALSE(text.empty()) << path;
    for (const auto& [what, edit] : edits) {
      const std::string stem = dir + "/p" + std::to_string(n++);
      ASSERT_TRUE(test::writeFile(stem + ".jpg", "x"));
      ASSERT_TRUE(test::writeFile(stem + ".xmp", text));
      // The records the edits start from are read before counting.
      const std::string photo = stem + ".jpg";
      const std::optional<XMPMetadata> record = sharedSidecarManager().metadataCopy(photo, std::nullopt);
      ASSERT_TRUE(record);
      LexCounter counter;
      EXPECT_EQ(edit(photo, *record).status, kWriteOk) << what << " " << path;
      EXPECT_NE(test::readFile(stem + ".xmp"), text) << what << " " << path;
      EXPECT_EQ(counter.of(text), 1) << what << " " << path;
    }
  }
}

} // namespace
} // namespace pm::xmp
