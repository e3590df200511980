// SPDX-License-Identifier: GPL-3.0-or-later
// The quick export's plan defaults, its writing flag and the hand-off of a run's outcome.
#include "export/quick_export_records.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using pm::exportsvc::HeadlessCompletion;
using pm::exportsvc::HeadlessOutcome;
using pm::exportsvc::quickExportWriting;
using pm::exportsvc::WritingGuard;
using pm::exportsvc::detail::Outcome;
using pm::exportsvc::detail::Plan;

// Checks the small records a quick export run hands around: the starting values of a plan, the
// outcome passed to a headless caller, and the flag that marks a file being written.
// HeadlessCompletion wraps the caller's callback and turns the outcome it is called with into a
// HeadlessOutcome. The flag is one atomic for the whole process, raised by the writer and lowered
// when a WritingGuard ends.
TEST(QuickExportPlan, ADefaultPlanHoldsTheDocumentedStartingValues) {
  const Plan plan;
  EXPECT_EQ(plan.quality, 0.85);
  EXPECT_EQ(plan.longEdge, 0);
  EXPECT_EQ(plan.colorSpace, 0);
  EXPECT_TRUE(plan.keepMetadata);
  EXPECT_FALSE(plan.overwrite);
  EXPECT_FALSE(plan.folder.has_value());
  EXPECT_FALSE(plan.subfolder.has_value());
  EXPECT_EQ(plan.seconds, 0);
  EXPECT_EQ(plan.format.kind, 0);
  EXPECT_FALSE(plan.format.lossy);
  EXPECT_FALSE(plan.format.unwritableReason.has_value());
  for (const std::string* text : {&plan.suffix, &plan.destinationText, &plan.summary,
                                  &plan.format.typeIdentifier, &plan.format.name, &plan.format.extension})
    EXPECT_TRUE(text->empty());
  for (const std::vector<std::string>* list :
       {&plan.paths, &plan.exported, &plan.failed, &plan.skipped, &plan.notes})
    EXPECT_TRUE(list->empty());
  EXPECT_TRUE(plan.sourceKeys.empty());
}

TEST(QuickExportOutcome, TheHeadlessRecordCarriesEveryListAndTextButNotTheRunTime) {
  const struct {
    const char* name;
    // Filled by position: exported, failed, skipped, destination text, summary, run time, notes.
    // Three neighbouring lists have the same type, so a changed field order would still compile;
    // the different texts of the filled case bring it to light.
    Outcome outcome;
  } cases[] = {
      {"empty lists", Outcome{{}, {}, {}, "", "", 0, {"format replaced"}}},
      {"filled", Outcome{{"/out/a.jpg", "/out/b.jpg"},
                         {"c.jpg: disk full"},
                         {"clip.mp4"},
                         "next to the originals",
                         "JPEG 2048 px",
                         12.5,
                         {"note 1", "note 2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HeadlessOutcome> got;
    HeadlessCompletion completion{[&got](const HeadlessOutcome& r) { got.push_back(r); }};
    completion(c.outcome);
    // One call of the completion has to reach the callback exactly once.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].exported, c.outcome.exported);
    EXPECT_EQ(got[0].failed, c.outcome.failed);
    EXPECT_EQ(got[0].skipped, c.outcome.skipped);
    EXPECT_EQ(got[0].notes, c.outcome.notes);
    EXPECT_EQ(got[0].destinationText, c.outcome.destinationText);
    EXPECT_EQ(got[0].summary, c.outcome.summary);
  }
  const HeadlessOutcome empty;
  EXPECT_TRUE(empty.exported.empty() && empty.failed.empty() && empty.skipped.empty() &&
              empty.notes.empty() && empty.destinationText.empty() && empty.summary.empty());
}

TEST(QuickExportOutcome, AnEmptyDoneDoesNothing) {
  const Outcome outcome{{"/out/a.jpg"}, {}, {}, "", "", 1, {}};
  // No callback is held here, so the call has to check for one before it hands anything on.
  const HeadlessCompletion completion{};
  completion(outcome);
  EXPECT_EQ(outcome.exported.size(), 1u) << "the outcome is left unchanged";
}

TEST(QuickExportWritingFlag, AFileStepLeftByAnExceptionLeavesTheFlagCleared) {
  // The flag is shared by the process, so the test first sets a known state.
  quickExportWriting.exchange(0);
  try {
    // The flag is raised by hand, because the guard only lowers it: it still reads 1 once the
    // guard exists. The throw then unwinds the block, and the guard's destructor clears the flag
    // before the catch is entered.
    quickExportWriting.exchange(1);
    WritingGuard guard;
    EXPECT_EQ(quickExportWriting.load(), 1);
    throw std::runtime_error("encoder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(quickExportWriting.load(), 0);
  {
    WritingGuard guard; // clearing a flag already 0 leaves it 0
  }
  EXPECT_EQ(quickExportWriting.load(), 0);
}

} // namespace
