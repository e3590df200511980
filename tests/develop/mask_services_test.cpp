// SPDX-License-Identifier: GPL-3.0-or-later
// The mask services' stand-ins: each reader answers no and logs its name once.
#include "develop/mask_records.h"
#include "tests/develop/develop_test_log.h"
#include "tests/develop/mask_test_records.h"

#include <gtest/gtest.h>

namespace {

using namespace mask_test_records;

// Two reads of a mask list through empty services must both fail, clear the caller's vector and
// log at most once between them, while kind names are still normalized.
TEST(MaskServiceStandIns, AnswerNoAndLogOnce) {
  JWInstallMaskServices({});
  std::vector<JWMaskLayer> layers(2);
  std::vector<JWSpot> spots(1);
  // An earlier test in the same process may have logged the line already; the difference is then
  // 0, otherwise 1.
  const int before = develop_test_log::logCount("[app] stand-in: readMaskList");
  EXPECT_FALSE(JWReadMaskList("[]", layers));
  EXPECT_FALSE(JWReadMaskList("[]", layers));
  EXPECT_TRUE(layers.empty());
  EXPECT_LE(develop_test_log::logCount("[app] stand-in: readMaskList") - before, 1);
  EXPECT_GE(develop_test_log::logCount("[app] stand-in: readMaskList"), 1);
  EXPECT_FALSE(JWReadSpotList("[]", spots));
  EXPECT_TRUE(spots.empty());
  EXPECT_EQ(JWNormalizeMaskKind("background"), "subject");
  EXPECT_EQ(JWNormalizeMaskKind("depth"), "depth");
}

} // namespace
