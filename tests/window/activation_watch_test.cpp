// SPDX-License-Identifier: GPL-3.0-or-later
// The program's combined activation: only changes of "any window active" are reported.
#include "win/window/activation_watch.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(ActivationState, ReportsOnlyChangesOfAnyWindowBeingActive) {
  struct Step {
    bool anyActive;
    std::optional<bool> reported;
  };
  // Starting inactive; focus moving between two windows of the program reads "active" twice.
  const Step steps[] = {{false, std::nullopt}, {true, true},          {true, std::nullopt},
                        {false, false},        {false, std::nullopt}, {true, true}};
  pm::window::ActivationState state;
  for (size_t i = 0; i < std::size(steps); ++i)
    EXPECT_EQ(state.update(steps[i].anyActive), steps[i].reported) << i;
}

} // namespace
