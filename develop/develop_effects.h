// SPDX-License-Identifier: GPL-3.0-or-later
// The develop effects and the process-wide slots that hold them: the plain develop kernel and its
// HDR-ceiling variant (the shoulder's rest base 3.8 read from `uPreserveRestBase`), each built at
// most once per process and shared, read-only, by every thread and request.
//
// An effect here is the C++ develop kernel described by its uniform declarations and child names;
// there is no shader text to compile, so a build fails only when a test hook says so (or when the
// ceiling variant's declarations do not line up with the plain kernel's, a programming fault).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "develop/develop_effect_inputs.h"

namespace pm::develop {

// A built develop effect: which kernel it runs, what it declares and a builder for its inputs.
class DevelopEffect {
public:
  explicit DevelopEffect(bool ceilingVariant) : ceiling_(ceilingVariant) {}
  bool ceilingVariant() const { return ceiling_; }
  std::span<const DevelopUniformDecl> uniforms() const {
    return ceiling_ ? developCeilingUniformDecls() : developUniformDecls();
  }
  std::span<const std::string_view> children() const { return developChildNames(); }
  // A fresh builder for one develop with this effect's declarations.
  DevelopEffectBuilder makeBuilder() const { return DevelopEffectBuilder(ceiling_); }

private:
  bool ceiling_;
};

// References handed out are counted atomically; the slots release theirs at process exit.
using DevelopEffectRef = std::shared_ptr<const DevelopEffect>;

// The develop shader's source text: none exists (the develop is a C++ kernel), so it is empty.
// Logs nothing.
std::string_view JWDevelopSkSLSource();

// Every effect the develop core builds: the two develop variants and the helper effects.
enum class DevelopEffectKind {
  plain,
  ceiling,
  lensCorrect,
  noiseReduction,
  calibration,
  cameraProfile,
  cameraProfileLean,
  nrYcc,
  nrBlur,
  nrStep,
  // The graph's node effects, in the order of their table.
  graphParallelMix,
  graphLayerBlend,
  graphChannelSplit,
  graphChannelMerge
};

// Test hook, consulted at the start of every build: an error text fails that build (the plain
// effect reports it as its build error; the ceiling variant reports its shoulders as not found).
// Empty hook or std::nullopt: the build succeeds. Thread-safe to install and clear.
using DevelopEffectBuildHook = std::function<std::optional<std::string>(DevelopEffectKind)>;
void setDevelopEffectBuildHook(DevelopEffectBuildHook hook);
// What the installed hook says of a build of that kind (nullopt: build).
std::optional<std::string> developEffectBuildVerdict(DevelopEffectKind kind);

// The ceiling variant's declarations made from the plain kernel's: `uPreserveRestBase` inserted
// right after `uPreserveHighlights`, which must be declared exactly once (and the rest base not
// at all); nullopt otherwise.
std::optional<std::vector<DevelopUniformDecl>>
developCeilingDeclsFrom(std::span<const DevelopUniformDecl> plain);

// Build one effect now (no slot). Null on failure, after one log line in the category "cameraraw":
// "[JWRawDevelopCore] SkSL error: <error>" for the plain effect, "[JWRawDevelopCore] [hdr-ceiling]
// preserve shoulders not found: the historical ceiling stays" for the ceiling variant.
DevelopEffectRef JWBuildDevelopEffect();
DevelopEffectRef JWBuildDevelopCeilingEffect();

// One process-wide effect slot: the first get() builds (concurrent first callers wait for that one
// build), every later get() returns what the slot holds. A failed build is never retried.
template <class T> class EffectSlot {
public:
  template <class Build> std::shared_ptr<const T> get(Build&& build) {
    std::call_once(once_, [&] { value_ = std::forward<Build>(build)(); });
    return value_;
  }

private:
  std::once_flag once_;
  std::shared_ptr<const T> value_;
};

// The two develop slots. The process has one set (developEffects()); tests make their own.
class DevelopEffectSlots {
public:
  DevelopEffectRef plain() { return plain_.get(JWBuildDevelopEffect); }
  DevelopEffectRef ceiling() { return ceiling_.get(JWBuildDevelopCeilingEffect); }
  // The effect for a develop: the ceiling variant when asked for and available, else the plain one.
  DevelopEffectRef forCeiling(bool wantCeiling) {
    if (wantCeiling) {
      if (DevelopEffectRef c = ceiling()) return c;
    }
    return plain();
  }

private:
  EffectSlot<DevelopEffect> plain_;
  EffectSlot<DevelopEffect> ceiling_;
};

// The process-wide slots.
DevelopEffectSlots& developEffects();
// Accessors of the process-wide slots (null when that build failed).
DevelopEffectRef developEffect();
DevelopEffectRef developCeilingEffect();

} // namespace pm::develop
