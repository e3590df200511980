// SPDX-License-Identifier: GPL-3.0-or-later
// The output of a chain decided by its steps: HDR, P3, the ceiling, the output name, the ICC
// profile and the working space, with the steps that take no part passed over.
#include "develop/chain_output.h"

#include "develop/node_spaces.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace chain_output_test {

using pm::decode::ChainStep;
using pm::decode::ChainStepList;

ChainStep step(ns::Dict settings, bool enabled = true) {
  return pm::decode::JWMakeDevelopStep(settings, enabled, std::nullopt, std::nullopt);
}

// The table rows fill this by position, so a changed field order silently gives the wrong meaning
// to values such as {true, false, 8, "", "", 0}.
struct Expected {
  bool hdr, p3;
  // 0 stands for no ceiling found, also in a chain that does ask for HDR.
  float ceiling;
  std::string output, icc;
  int32_t workingSpace;
};

// Asks the six questions of one chain. They are EXPECTs, so a wrong answer to one still lets the
// others report.
void expectOutput(const ChainStepList& steps, const Expected& e) {
  EXPECT_EQ(pm::develop::JWChainWantsHDR(steps), e.hdr);
  EXPECT_EQ(pm::develop::JWChainWantsP3(steps), e.p3);
  // Exact comparison works because 0, 6.5, 8 and 1024 are all exact as floats.
  EXPECT_EQ(pm::develop::JWChainHDRCeiling(steps), e.ceiling);
  EXPECT_EQ(pm::develop::JWChainOutputName(steps), e.output);
  EXPECT_EQ(pm::develop::JWChainICCName(steps), e.icc);
  EXPECT_EQ(pm::develop::JWChainWorkingSpace(steps), e.workingSpace);
}

TEST(ChainOutput, Cases) {
  // Looked up by name so that the last row of the table does not depend on where the colour space
  // stands in its list.
  const int32_t rec2020 = pm::develop::JWNodeColorSpaceIndex("rec2020");
  const ChainStep splitter =
      pm::decode::JWMakeGraphNodeStep(pm::decode::JWChainNodeKind::splitter, "s", std::nullopt, {});
  struct Case {
    const char* what;
    ChainStepList steps;
    Expected expected;
  };
  // The rows show how settings combine. P3 counts only in a step that itself asks for HDR, so
  // cr.p3 beside the text "true" gives no P3. An ICC profile may come from an SDR step, but only
  // when some step is HDR. An empty output name is passed over for the "hdr" of the next step.
  // 1e300 must be limited before it is narrowed to a float, which cannot hold it.
  const std::vector<Case> cases = {
      {"an empty chain", {}, {false, false, 0, "", "", 0}},
      {"disabled, null and graph-node steps take no part",
       {step({{"cr.hdr", 1.0}, {"cr.icc", "a.icc"}}, false), nullptr, splitter},
       {false, false, 0, "", "", 0}},
      {"ceilings 2 and 8: the first is passed over",
       {step({{"cr.hdr", 1.0}, {"cr.hdrCeiling", 2.0}}), step({{"cr.hdr", 1.0}, {"cr.hdrCeiling", 8.0}})},
       {true, false, 8, "", "", 0}},
      {"a ceiling of 5000 is limited",
       {step({{"cr.hdr", 1.0}, {"cr.hdrCeiling", 5000.0}})},
       {true, false, 1024, "", "", 0}},
      {"a ceiling beyond a float's range is limited too",
       {step({{"cr.hdr", 1.0}, {"cr.hdrCeiling", 1e300}})},
       {true, false, 1024, "", "", 0}},
      {"NaN, text and list ceilings",
       {step({{"cr.hdr", 1.0}, {"cr.hdrCeiling", std::nan("")}}),
        step({{"cr.hdr", 1.0}, {"cr.hdrCeiling", std::vector<ns::Any>{ns::Any(9.0)}}}),
        step({{"cr.hdr", 1.0}, {"cr.hdrCeiling", "6.5"}})},
       {true, false, 6.5f, "", "", 0}},
      {"an SDR step's ICC profile before an HDR step",
       {step({{"cr.icc", "sdr.icc"}}), step({{"cr.hdr", 1.0}, {"cr.icc", "hdr.icc"}})},
       {true, false, 0, "", "sdr.icc", 0}},
      {"no ICC profile without HDR", {step({{"cr.icc", "sdr.icc"}})}, {false, false, 0, "", "", 0}},
      {"\"1\" asks for HDR, \"true\" does not",
       {step({{"cr.hdr", "true"}, {"cr.p3", 1.0}}), step({{"cr.hdr", "1"}})},
       {true, false, 0, "", "", 0}},
      {"0.5 asks for HDR; P3 in the same step",
       {step({{"cr.hdr", 0.5}, {"cr.p3", true}})},
       {true, true, 0, "p3-d65", "", 0}},
      {"P3 in another step than HDR",
       {step({{"cr.p3", 1.0}}), step({{"cr.hdr", int64_t{1}}})},
       {true, false, 0, "", "", 0}},
      {"an output name wins over P3",
       {step({{"cr.hdr", 1.0}, {"cr.p3", 1.0}, {"cr.output", ""}}),
        step({{"cr.hdr", 1.0}, {"cr.output", "hdr"}})},
       {true, true, 0, "hdr", "", 0}},
      {"the first working space at a row other than 0",
       {step({{"cr.hdr", 1.0}, {"cr.workingSpace", "working"}}),
        step({{"cr.hdr", 1.0}, {"cr.workingSpace", 3.0}}),
        step({{"cr.hdr", 1.0}, {"cr.workingSpace", "rec2020"}})},
       {true, false, 0, "", "", rec2020}},
  };
  for (const auto& c : cases) {
    // Failures are raised on the same few lines of expectOutput for every row, so the trace is
    // what tells the rows apart.
    SCOPED_TRACE(c.what);
    expectOutput(c.steps, c.expected);
  }
}

} // namespace chain_output_test
