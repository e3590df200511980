// SPDX-License-Identifier: GPL-3.0-or-later
// The develop effects: build, report, and the process-wide slots.
#include "develop/develop_effects.h"

#include <algorithm>
#include <cstddef>

#include "foundation/log.h"

namespace pm::develop {

namespace develop_effects_detail {

std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}

DevelopEffectBuildHook& hookStorage() {
  static DevelopEffectBuildHook hook;
  return hook;
}

std::optional<std::string> hookVerdict(DevelopEffectKind kind) {
  DevelopEffectBuildHook hook;
  {
    std::lock_guard<std::mutex> lock(hookMutex());
    hook = hookStorage();
  }
  // Called outside the lock so that a hook may take its time (or install another hook).
  if (!hook) return std::nullopt;
  return hook(kind);
}

bool sameDecls(std::span<const DevelopUniformDecl> a, std::span<const DevelopUniformDecl> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const DevelopUniformDecl& x, const DevelopUniformDecl& y) {
                      return x.name == y.name && x.floats == y.floats && x.offset == y.offset;
                    });
}

void logShouldersNotFound() {
  pm::log::write(
      "cameraraw",
      "[JWRawDevelopCore] [hdr-ceiling] preserve shoulders not found: the historical ceiling stays");
}

} // namespace develop_effects_detail

std::string_view JWDevelopSkSLSource() {
  return {};
}

std::optional<std::string> developEffectBuildVerdict(DevelopEffectKind kind) {
  return develop_effects_detail::hookVerdict(kind);
}

void setDevelopEffectBuildHook(DevelopEffectBuildHook hook) {
  std::lock_guard<std::mutex> lock(develop_effects_detail::hookMutex());
  develop_effects_detail::hookStorage() = std::move(hook);
}

std::optional<std::vector<DevelopUniformDecl>>
developCeilingDeclsFrom(std::span<const DevelopUniformDecl> plain) {
  const auto named = [](std::string_view n) {
    return [n](const DevelopUniformDecl& d) { return d.name == n; };
  };
  if (std::count_if(plain.begin(), plain.end(), named("uPreserveHighlights")) != 1) return std::nullopt;
  if (std::any_of(plain.begin(), plain.end(), named("uPreserveRestBase"))) return std::nullopt;
  std::vector<DevelopUniformDecl> out;
  out.reserve(plain.size() + 1);
  for (const DevelopUniformDecl& d : plain) {
    out.push_back(d);
    if (d.name == "uPreserveHighlights") {
      out.push_back(DevelopUniformDecl{"uPreserveRestBase", 1, offsetof(DevelopUniforms, uPreserveRestBase)});
    }
  }
  return out;
}

DevelopEffectRef JWBuildDevelopEffect() {
  if (std::optional<std::string> error = develop_effects_detail::hookVerdict(DevelopEffectKind::plain)) {
    pm::log::writef("cameraraw", "[JWRawDevelopCore] SkSL error: %s", error->c_str());
    return nullptr;
  }
  return std::make_shared<const DevelopEffect>(false);
}

DevelopEffectRef JWBuildDevelopCeilingEffect() {
  if (develop_effects_detail::hookVerdict(DevelopEffectKind::ceiling)) {
    develop_effects_detail::logShouldersNotFound();
    return nullptr;
  }
  // The variant must be the plain kernel's declarations with the rest base after
  // `uPreserveHighlights` and nothing else changed; a kernel that drifted keeps the plain ceiling.
  const auto patched = developCeilingDeclsFrom(developUniformDecls());
  if (!patched || !develop_effects_detail::sameDecls(*patched, developCeilingUniformDecls())) {
    develop_effects_detail::logShouldersNotFound();
    return nullptr;
  }
  return std::make_shared<const DevelopEffect>(true);
}

DevelopEffectSlots& developEffects() {
  // Never destroyed: develops running on other threads at exit still read the slots.
  static DevelopEffectSlots* slots = new DevelopEffectSlots;
  return *slots;
}

DevelopEffectRef developEffect() {
  return developEffects().plain();
}
DevelopEffectRef developCeilingEffect() {
  return developEffects().ceiling();
}

} // namespace pm::develop
