// SPDX-License-Identifier: GPL-3.0-or-later
// The develop effects: the two variants, their declarations, build-once slots and the reports of
// a failed build.
#include "develop/develop_effects.h"
#include "tests/develop/develop_test_log.h"

#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <sstream>
#include <string>

namespace develop_effects_test {

namespace dv = pm::develop;

// A failed ceiling build logs this text, which carries nothing of the reason the build gave. The
// tests count it before and after their calls and compare the difference, since earlier tests may
// have logged the same line.
const char* const kShouldersLine =
    "[cameraraw] [JWRawDevelopCore] [hdr-ceiling] preserve shoulders not found: the historical ceiling stays";

using develop_test_log::logCount;

// Reads the whole log file to get its length in bytes. Two equal sizes mean nothing was appended
// between the two calls, whatever the text would have been.
std::size_t logSize() {
  return pm::test::readFile(pm::log::filePath()).size();
}

// Installs a hook for one test and always clears it.
struct ScopedHook {
  explicit ScopedHook(dv::DevelopEffectBuildHook hook) { dv::setDevelopEffectBuildHook(std::move(hook)); }
  // An empty hook restores the normal build. Doing it in the destructor matters because a failed
  // ASSERT returns from the test early, and the hook is shared state that would otherwise reach
  // the tests that run next.
  ~ScopedHook() { dv::setDevelopEffectBuildHook({}); }
};

// Keeps the declaration order, so comparing two results checks the order as well as the set of
// names. The views copy no text: what the declarations' names point to must outlive the result.
std::vector<std::string_view> names(std::span<const dv::DevelopUniformDecl> decls) {
  std::vector<std::string_view> out;
  for (const auto& d : decls) out.push_back(d.name);
  return out;
}

TEST(DevelopEffects, ShaderSourceIsEmptyAndLogsNothing) {
  const std::size_t before = logSize();
  EXPECT_TRUE(dv::JWDevelopSkSLSource().empty());
  // Asked twice, so that neither a first nor a repeated call may write to the log.
  EXPECT_TRUE(dv::JWDevelopSkSLSource().empty());
  EXPECT_EQ(logSize(), before);
}

TEST(DevelopEffects, ProcessSlotsHoldBothVariantsBuiltOnce) {
  const std::size_t before = logSize();
  const dv::DevelopEffectRef plain = dv::developEffect();
  const dv::DevelopEffectRef ceiling = dv::developCeilingEffect();
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(ceiling, nullptr);
  EXPECT_EQ(logSize(), before) << "a healthy build reports nothing";
  EXPECT_FALSE(plain->ceilingVariant());
  EXPECT_TRUE(ceiling->ceilingVariant());
  // References are compared, not contents: a second request must hand back the very same object,
  // also when it comes through `forCeiling`.
  EXPECT_EQ(dv::developEffect(), plain);
  EXPECT_EQ(dv::developCeilingEffect(), ceiling);
  EXPECT_EQ(dv::developEffects().forCeiling(false), plain);
  EXPECT_EQ(dv::developEffects().forCeiling(true), ceiling);

  // The variant declares the rest base right after `uPreserveHighlights`; nothing else differs.
  std::vector<std::string_view> p = names(plain->uniforms()), c = names(ceiling->uniforms());
  ASSERT_EQ(c.size(), p.size() + 1);
  const auto at = std::find(c.begin(), c.end(), "uPreserveHighlights");
  ASSERT_NE(at, c.end());
  EXPECT_EQ(*(at + 1), "uPreserveRestBase");
  // With the one extra name removed, the remaining lists must match element by element, which also
  // proves that the shared uniforms keep their order.
  c.erase(at + 1);
  EXPECT_EQ(c, p);
  EXPECT_EQ(plain->children().size(), 12u);

  // Builders from each effect write only what it declares, and run the matching kernel.
  dv::DevelopEffectBuilder pb = plain->makeBuilder(), cb = ceiling->makeBuilder();
  // `setUniform` answers false for a name the effect does not declare, so the plain builder
  // refuses the value that the ceiling builder accepts below.
  EXPECT_FALSE(pb.setUniform("uPreserveRestBase", 6.0f));
  EXPECT_FALSE(pb.inputs().ceilingVariant);
  EXPECT_TRUE(cb.setUniform("uPreserveRestBase", 6.0f));
  EXPECT_TRUE(cb.inputs().ceilingVariant);
  EXPECT_EQ(cb.inputs().u.uPreserveRestBase, 6.0f);
}

TEST(DevelopEffects, CeilingDeclarationsFromThePlainKernel) {
  const auto plain = dv::developUniformDecls();
  const auto patched = dv::developCeilingDeclsFrom(plain);
  ASSERT_TRUE(patched.has_value());
  EXPECT_EQ(names(*patched), names(dv::developCeilingUniformDecls()));
  const auto ceiling = dv::developCeilingUniformDecls();
  // Names alone would not catch an inserted uniform that points at the wrong field, so the offset
  // and the float count are compared too.
  for (std::size_t i = 0; i < ceiling.size(); ++i) {
    EXPECT_EQ((*patched)[i].offset, ceiling[i].offset) << ceiling[i].name;
    EXPECT_EQ((*patched)[i].floats, ceiling[i].floats) << ceiling[i].name;
  }

  const dv::DevelopUniformDecl highlights{"uPreserveHighlights", 1,
                                          offsetof(dv::DevelopUniforms, uPreserveHighlights)};
  const dv::DevelopUniformDecl rest{"uPreserveRestBase", 1, offsetof(dv::DevelopUniforms, uPreserveRestBase)};
  const dv::DevelopUniformDecl exposure{"uExposure", 1, offsetof(dv::DevelopUniforms, uExposure)};
  struct Case {
    const char* what;
    std::vector<dv::DevelopUniformDecl> decls;
    bool patches;
  };
  // Patching needs exactly one `uPreserveHighlights` and no `uPreserveRestBase` yet. Anything
  // else, the empty list included, gives no value instead of a partly patched list.
  const Case cases[] = {
      {"once", {exposure, highlights, exposure}, true},
      {"absent", {exposure, exposure}, false},
      {"twice", {highlights, exposure, highlights}, false},
      {"rest base already declared", {highlights, rest}, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    const auto out = dv::developCeilingDeclsFrom(c.decls);
    EXPECT_EQ(out.has_value(), c.patches) << c.what;
    if (out) {
      // Only the first case gets here: three declarations become four, with the new one directly
      // after `uPreserveHighlights`. The repeated `uExposure` stays, as only the anchor has to be
      // unique.
      EXPECT_EQ(names(*out), (std::vector<std::string_view>{"uExposure", "uPreserveHighlights",
                                                            "uPreserveRestBase", "uExposure"}));
    }
  }
}

TEST(DevelopEffects, FailedPlainBuildReportsOnceAndStaysNull) {
  // The process slots are built first so the hook cannot reach them.
  ASSERT_NE(dv::developEffect(), nullptr);
  std::atomic<int> builds{0};
  ScopedHook hook([&](dv::DevelopEffectKind kind) -> std::optional<std::string> {
    // Returning no error lets the other kind build normally, which the check on the ceiling
    // variant further down relies on.
    if (kind != dv::DevelopEffectKind::plain) return std::nullopt;
    ++builds;
    return "error: 1: unknown identifier 'uBogus'";
  });
  // The hook's text already starts with "error:", and the report puts its own "SkSL error:" before
  // it, hence the doubled word.
  const std::string line = "[cameraraw] [JWRawDevelopCore] SkSL error: error: 1: unknown identifier 'uBogus'";
  const int before = logCount(line);
  // Fresh slots are needed to see a build at all, because the process slots already hold their
  // effects.
  dv::DevelopEffectSlots slots;
  // Both calls go to the plain slot, so the five rounds make ten requests for one build and one
  // report.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(slots.plain(), nullptr);
    EXPECT_EQ(slots.forCeiling(false), nullptr);
  }
  EXPECT_EQ(builds.load(), 1) << "a failed build is never retried";
  EXPECT_EQ(logCount(line) - before, 1);
  // The ceiling variant is independent of the plain slot.
  ASSERT_NE(slots.forCeiling(true), nullptr);
  EXPECT_TRUE(slots.forCeiling(true)->ceilingVariant());
  // The process slots were untouched.
  EXPECT_NE(dv::developEffect(), nullptr);
}

// When the ceiling build fails, `ceiling()` stays null while `forCeiling(true)` falls back to the
// plain effect. Callers of `forCeiling` therefore have to ask the effect itself which variant they
// got.
TEST(DevelopEffects, FailedCeilingBuildLeavesThePlainEffectServing) {
  ASSERT_NE(dv::developCeilingEffect(), nullptr);
  std::atomic<int> builds{0};
  ScopedHook hook([&](dv::DevelopEffectKind kind) -> std::optional<std::string> {
    if (kind != dv::DevelopEffectKind::ceiling) return std::nullopt;
    ++builds;
    return "patterns missing";
  });
  const int before = logCount(kShouldersLine);
  dv::DevelopEffectSlots slots;
  // Each round asks for the ceiling twice, directly and through `forCeiling`, so eight requests
  // must still end in one build and one report.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(slots.ceiling(), nullptr);
    const dv::DevelopEffectRef serving = slots.forCeiling(true);
    ASSERT_NE(serving, nullptr);
    EXPECT_FALSE(serving->ceilingVariant());
    EXPECT_EQ(serving, slots.plain());
  }
  EXPECT_EQ(builds.load(), 1);
  EXPECT_EQ(logCount(kShouldersLine) - before, 1);
  // A ceiling failure is reported only by the shoulders line. This is an absolute count, so the
  // text may not occur anywhere in the log.
  EXPECT_EQ(logCount("[cameraraw] [JWRawDevelopCore] [hdr-ceiling] SkSL error: patterns missing"), 0);
}

TEST(DevelopEffects, BuildersWithoutSlotReportEachCall) {
  // The builders themselves keep nothing: each failed call is one report (the slots make it once).
  ScopedHook hook([](dv::DevelopEffectKind) -> std::optional<std::string> { return "x"; });
  const std::string line = "[cameraraw] [JWRawDevelopCore] SkSL error: x";
  const int plainBefore = logCount(line), ceilingBefore = logCount(kShouldersLine);
  EXPECT_EQ(dv::JWBuildDevelopEffect(), nullptr);
  EXPECT_EQ(dv::JWBuildDevelopEffect(), nullptr);
  EXPECT_EQ(dv::JWBuildDevelopCeilingEffect(), nullptr);
  // Three builds fail but this line grows by two: the ceiling failure is logged under its own line
  // and not as a plain one.
  EXPECT_EQ(logCount(line) - plainBefore, 2);
  EXPECT_EQ(logCount(kShouldersLine) - ceilingBefore, 1);
}

} // namespace develop_effects_test
