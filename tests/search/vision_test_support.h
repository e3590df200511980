// SPDX-License-Identifier: GPL-3.0-or-later
// The fixture of the vision tests: the search service on a fresh store in the test's folder, with
// the vision state and the model table as at start and the service's log lines kept.
#pragma once

#include "ai/model_table.h"
#include "search/search_service.h"
#include "search/vision_analysis.h"
#include "tests/search/search_test_support.h"

#include <gtest/gtest.h>

namespace pm::search::testing {

class VisionServiceTest : public ::testing::Test {
protected:
  std::string folder = pm::test::makeTempDir("vision");
  LogLines log;

  void SetUp() override { startService(nullptr); }
  void TearDown() override {
    vision::resetForTesting();
    service::resetForTesting();
    pm::ai::models::setSourcesForTesting("");
  }
  void startService(pm::model::PrefsStore* prefs) {
    pm::ai::models::setSourcesForTesting("");
    vision::resetForTesting();
    service::resetForTesting(folder + "/search.sqlite");
    service::Deps deps;
    deps.prefs = prefs;
    deps.log = log.sink();
    service::start(std::move(deps));
    ASSERT_TRUE(service::database() && service::database()->isOpen());
  }
};

} // namespace pm::search::testing
