// SPDX-License-Identifier: GPL-3.0-or-later
// The helper effects: declarations, builders with their reports, slots and the raster render.
#include "develop/helper_effects.h"

#include "develop/bands.h"
#include "develop/float_half.h"
#include "foundation/log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

namespace pm::develop {

namespace helper_effects_detail {

// Holds the uniform and child tables of the helper effects, builds effects from them, and renders
// a bound effect to a half-float raster. A build asks the verdict hook first, then stores the
// table with packed float offsets. A builder fills floats and children by name and copies them
// into an immutable shader, whose kernel looks them up by the same names. The render runs that
// kernel band by band, and one failed band voids the whole picture.
constexpr HelperUniformDecl kLensDecls[] = {
    {"uCenter", 2},  {"uInvHalf", 1}, {"uRScale", 1}, {"uFill", 1},   {"uK", 3},   {"uModel", 1},
    {"uDistAmt", 1}, {"uTcaR", 3},    {"uTcaB", 3},   {"uTcaAmt", 1}, {"uVig", 3}, {"uVigAmt", 1},
};

// Table order fixes the packed layout: uWB takes floats 0 to 2, uSrcPerCanvas float 3, and the
// whole table 10 floats.
constexpr HelperUniformDecl kNoiseReductionDecls[] = {
    {"uWB", 3},    {"uSrcPerCanvas", 1}, {"uNRLum", 1},   {"uNRLumDetail", 1}, {"uNRLumContrast", 1},
    {"uNRCol", 1}, {"uNRColDetail", 1},  {"uNRScale", 1},
};

constexpr HelperUniformDecl kCalibrationDecls[] = {{"uCal", 9}};

// The full profile: the three tables' uniforms, the profile's own, then the cube, curve and grey.
constexpr HelperUniformDecl kCameraProfileDecls[] = {
    {"uhsDims", 3},    {"uhsSrgb", 1},     {"uhsOn", 1},         {"ulkDims", 3},   {"ulkSrgb", 1},
    {"ulkOn", 1},      {"ulhDims", 3},     {"ulhSrgb", 1},       {"ulhOn", 1},     {"uTo", 9},
    {"uFrom", 9},      {"uGain", 1},       {"uShoulderKnee", 1}, {"uCubeOn", 1},   {"uCubeN", 1},
    {"uCubeGamma", 1}, {"uCubeAmount", 1}, {"uCubeTo", 9},       {"uCubeFrom", 9}, {"uCurveOn", 1},
    {"uGrayOn", 1},    {"uGrayY", 3},
};

// The views point at string literals, so effects can store them without owning any text.
constexpr std::string_view kSrcOnly[] = {"src"};
constexpr std::string_view kYccChildren[] = {"srcImg"};
// A child's position here is its index in the shader's child list.
constexpr std::string_view kCameraProfileChildren[] = {"src",   "hsTex",   "lkTex",
                                                       "lhTex", "cubeTex", "curveTex"};

// What the lean form leaves out: the look's own table, the cube, the curve and the grey conversion.
bool leanDrops(std::string_view name) {
  // These are prefixes, not whole names: "uCube" drops uCubeOn, uCubeN, uCubeTo and the rest of
  // that group. A new uniform starting with one of these words leaves the lean form too.
  static constexpr std::string_view kWords[] = {"lhTex",   "ulhDims",  "ulhSrgb",  "ulhOn", "uCube",
                                                "cubeTex", "uCurveOn", "curveTex", "uGray"};
  // substr clamps to the name's length, so a name shorter than the prefix, such as "src" against
  // "lhTex", compares unequal instead of throwing.
  return std::any_of(std::begin(kWords), std::end(kWords),
                     [name](std::string_view w) { return name.substr(0, w.size()) == w; });
}

const std::vector<HelperUniformDecl>& leanDecls() {
  // Kept static because cameraProfileLeanUniformDecls returns a span into it. Filtering the full
  // table keeps both forms in step: 10 of the 22 declarations stay, 30 floats in all.
  static const std::vector<HelperUniformDecl> decls = [] {
    std::vector<HelperUniformDecl> out;
    for (const HelperUniformDecl& d : kCameraProfileDecls)
      if (!leanDrops(d.name)) out.push_back(d);
    return out;
  }();
  return decls;
}

// The order of the full list is kept, so src, hsTex and lkTex have indices 0, 1 and 2 in both
// forms.
std::vector<std::string_view> leanChildren() {
  std::vector<std::string_view> out;
  for (std::string_view c : kCameraProfileChildren)
    if (!leanDrops(c)) out.push_back(c);
  return out;
}

template <class T, size_t N> std::vector<T> vec(const T (&a)[N]) {
  return std::vector<T>(a, a + N);
}

// The two slotted effects report to the log; the caller-kept four to standard error.
HelperEffectRef buildLogged(DevelopEffectKind kind, const char* prefix,
                            std::vector<HelperUniformDecl> uniforms, std::vector<std::string_view> children,
                            HelperKernel kernel) {
  // A verdict with a value is the error text, and no effect object is made then; an empty verdict
  // means the build may go on.
  if (std::optional<std::string> error = developEffectBuildVerdict(kind)) {
    pm::log::writef("cameraraw", "%s%s", prefix, error->c_str());
    return nullptr;
  }
  return std::make_shared<const HelperEffect>(kind, std::move(uniforms), std::move(children), kernel);
}

HelperEffectRef buildReportedOnStderr(DevelopEffectKind kind, const char* prefix,
                                      std::vector<HelperUniformDecl> uniforms,
                                      std::vector<std::string_view> children, HelperKernel kernel) {
  if (std::optional<std::string> error = developEffectBuildVerdict(kind)) {
    std::fprintf(stderr, "%s%s\n", prefix, error->c_str());
    // Pushes the line out at once even where standard error has been given a buffer.
    std::fflush(stderr);
    return nullptr;
  }
  return std::make_shared<const HelperEffect>(kind, std::move(uniforms), std::move(children), kernel);
}

const DevelopChild& unboundChild() {
  // Allocated once and not freed, so references handed out by HelperShader::child stay valid
  // through process exit.
  static const DevelopChild* child = new DevelopChild;
  return *child;
}

// Row size limit in bytes, held in 64 bits because 2^31 does not fit a signed 32-bit integer.
constexpr int64_t kMaxRowBytes = int64_t(1) << 31;

} // namespace helper_effects_detail

HelperEffect::HelperEffect(DevelopEffectKind kind, std::vector<HelperUniformDecl> uniforms,
                           std::vector<std::string_view> children, HelperKernel kernel)
    : kind_(kind), uniforms_(std::move(uniforms)), children_(std::move(children)), kernel_(kernel) {
  offsets_.reserve(uniforms_.size());
  // Running sum: each offset is the float total before its declaration. For the lens table uCenter
  // starts at 0, uInvHalf at 2, uRScale at 3, uFill at 4 and uK at 5.
  for (const HelperUniformDecl& d : uniforms_) {
    offsets_.push_back(int(floatCount_));
    floatCount_ += size_t(d.floats);
  }
}

int HelperEffect::uniformOffset(std::string_view name, int* floats) const {
  // A linear search where the first match wins, so a name declared twice would reach just its
  // first range. On a miss `floats` is left untouched.
  for (size_t i = 0; i < uniforms_.size(); ++i) {
    if (uniforms_[i].name != name) continue;
    if (floats) *floats = uniforms_[i].floats;
    return offsets_[i];
  }
  return -1;
}

int HelperEffect::childIndex(std::string_view name) const {
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i] == name) return int(i);
  return -1;
}

HelperShader::HelperShader(HelperEffectRef effect, std::vector<float> uniforms,
                           std::vector<DevelopChild> children)
    : effect_(std::move(effect)), uniforms_(std::move(uniforms)), children_(std::move(children)) {}

const float* HelperShader::uniform(std::string_view name) const {
  int floats = 0;
  const int at = effect_->uniformOffset(name, &floats);
  // The constructor does not check its vectors against the effect, so a shader made with too few
  // floats gives null here instead of a pointer past the end.
  if (at < 0 || size_t(at) + size_t(floats) > uniforms_.size()) return nullptr;
  return uniforms_.data() + at;
}

const DevelopChild& HelperShader::child(std::string_view name) const {
  const int i = effect_->childIndex(name);
  // Covers both an undeclared name and a child list shorter than the declarations.
  if (i < 0 || size_t(i) >= children_.size()) return helper_effects_detail::unboundChild();
  return children_[size_t(i)];
}

HelperEffectBuilder::HelperEffectBuilder(HelperEffectRef effect) : effect_(std::move(effect)) {
  if (!effect_) return;
  // Sized from the effect up front, so the setters can write at a declared offset or index without
  // growing anything. Without an effect both lists stay empty.
  uniforms_.assign(effect_->uniformFloatCount(), 0.0f);
  children_.resize(effect_->children().size());
}

bool HelperEffectBuilder::setUniform(std::string_view name, std::span<const float> value) {
  if (!effect_) return false;
  int floats = 0;
  const int at = effect_->uniformOffset(name, &floats);
  // The size must match exactly: one float for uK, declared with 3, is refused and the old values
  // stay.
  if (at < 0 || value.size() != size_t(floats)) return false;
  std::copy(value.begin(), value.end(), uniforms_.begin() + at);
  return true;
}

bool HelperEffectBuilder::setChild(std::string_view name, DevelopChild child) {
  if (!effect_) return false;
  const int i = effect_->childIndex(name);
  if (i < 0) return false;
  // A second call for the same name replaces the earlier child.
  children_[size_t(i)] = std::move(child);
  return true;
}

// Call it before makeShader, since a shader already made keeps its own copy of the children. A
// later setChild still replaces a placeholder.
void HelperEffectBuilder::bindPlaceholders() {
  for (DevelopChild& c : children_) {
    if (c.bound()) continue;
    // Resets the other fields to their defaults, so settings left on an unbound child do not carry
    // over to the placeholder.
    c = DevelopChild{};
    c.image = developPlaceholderRaster();
    c.tiling = ChildTiling::clamp;
    c.sampling = ChildSampling::nearest;
  }
}

HelperShaderRef HelperEffectBuilder::makeShader() const {
  if (!effect_) return nullptr;
  // Uniforms and children are copied, so the builder can be changed and used again without
  // touching shaders it made before.
  return std::make_shared<const HelperShader>(effect_, uniforms_, children_);
}

RasterRef JWRenderHelperShaderF16(const HelperShader& shader, int32_t width, int32_t height) {
  // A pixel is 8 bytes, four halves. Width 268435455 passes and 268435456 reaches 2^31 and is
  // refused; the 64-bit product keeps the test itself from overflowing.
  if (width < 1 || height < 1 || int64_t(width) * 8 >= helper_effects_detail::kMaxRowBytes) return nullptr;
  const HelperKernel kernel = shader.effect().kernel();
  if (!kernel) return nullptr;
  std::vector<uint16_t> pixels;
  try {
    // Sized in full before the bands start, so the buffer does not move while they write into it.
    pixels.resize(size_t(width) * size_t(height) * 4);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Shared by the bands, which may run on different threads, hence atomic.
  std::atomic<bool> failed{false};
  runBands(bandCount(height), [&](int32_t band) {
    const int32_t y0 = band * kBandRows;
    const int32_t y1 = std::min(height, y0 + kBandRows);
    // Relaxed order is enough because this is just a shortcut: a band that misses the flag does
    // needless work, and the result is still dropped at the end.
    if (y0 >= y1 || failed.load(std::memory_order_relaxed)) return;
    std::vector<float> rows;
    try {
      // Scratch floats for this band alone: a full 64-row band 1000 pixels wide takes 256000.
      rows.resize(size_t(y1 - y0) * size_t(width) * 4);
    } catch (const std::bad_alloc&) {
      // Caught inside the band so that the exception does not leave the callback; the flag carries
      // the failure out.
      failed.store(true);
      return;
    }
    // The kernel gets absolute row numbers but writes row y0 at the start of the scratch buffer.
    if (!kernel(shader, width, y0, y1, rows.data())) {
      failed.store(true);
      return;
    }
    uint16_t* out = pixels.data() + size_t(y0) * size_t(width) * 4;
    // Both buffers are tightly packed RGBA, so one index serves both. The signed conversion keeps
    // negative values for the effect that samples this raster.
    for (size_t i = 0; i < rows.size(); ++i) out[i] = floatToHalfSigned(rows[i]);
  });
  // Read after the bands have run; a partly drawn picture is not handed out.
  if (failed.load()) return nullptr;
  return Raster::makeHalf(width, height, std::move(pixels));
}

std::span<const HelperUniformDecl> lensCorrectUniformDecls() {
  return helper_effects_detail::kLensDecls;
}
std::span<const HelperUniformDecl> noiseReductionUniformDecls() {
  return helper_effects_detail::kNoiseReductionDecls;
}
std::span<const HelperUniformDecl> calibrationUniformDecls() {
  return helper_effects_detail::kCalibrationDecls;
}
std::span<const HelperUniformDecl> cameraProfileUniformDecls() {
  return helper_effects_detail::kCameraProfileDecls;
}
// Unlike its neighbours this span views a filtered vector built on first use, not a constexpr
// table.
std::span<const HelperUniformDecl> cameraProfileLeanUniformDecls() {
  return helper_effects_detail::leanDecls();
}

HelperEffectRef JWBuildLensCorrectEffect() {
  namespace d = helper_effects_detail;
  return d::buildLogged(DevelopEffectKind::lensCorrect,
                        "[JWLensCorrectF16] SkSL error: ", d::vec(d::kLensDecls), d::vec(d::kSrcOnly),
                        JWLensCorrectF16Kernel);
}

HelperEffectRef JWBuildNoiseReductionEffect() {
  namespace d = helper_effects_detail;
  return d::buildLogged(DevelopEffectKind::noiseReduction,
                        "[JWRawDevelopCore] Noise Reduction SkSL error: ", d::vec(d::kNoiseReductionDecls),
                        d::vec(d::kSrcOnly), JWNoiseReductionKernel);
}

HelperEffectRef JWBuildCalibrationEffect() {
  namespace d = helper_effects_detail;
  return d::buildReportedOnStderr(DevelopEffectKind::calibration,
                                  "[calibration] SkSL: ", d::vec(d::kCalibrationDecls), d::vec(d::kSrcOnly),
                                  JWCalibrationKernel);
}

HelperEffectRef JWBuildCameraProfileEffect() {
  namespace d = helper_effects_detail;
  return d::buildReportedOnStderr(DevelopEffectKind::cameraProfile,
                                  "[camera-profile] SkSL: ", d::vec(d::kCameraProfileDecls),
                                  d::vec(d::kCameraProfileChildren), JWCameraProfileKernel);
}

HelperEffectRef JWBuildCameraProfileLeanEffect() {
  namespace d = helper_effects_detail;
  // leanDecls() returns a reference, so passing it by value copies the shared list and the later
  // move leaves the original whole.
  return d::buildReportedOnStderr(DevelopEffectKind::cameraProfileLean,
                                  "[camera-profile] SkSL (lean): ", d::leanDecls(), d::leanChildren(),
                                  JWCameraProfileLeanKernel);
}

HelperEffectRef JWBuildNRYccEffect() {
  namespace d = helper_effects_detail;
  // Declares no uniforms, so setUniform on this effect returns false for any name; its one input
  // is the child srcImg.
  return d::buildReportedOnStderr(DevelopEffectKind::nrYcc, "[VX-MAC-171] NR SkSL (ycc): ", {},
                                  d::vec(d::kYccChildren), JWNRYccKernel);
}

HelperEffectRef JWBuildHelperEffectReportedOnStderr(DevelopEffectKind kind, const char* prefix,
                                                    std::vector<HelperUniformDecl> uniforms,
                                                    std::vector<std::string_view> children,
                                                    HelperKernel kernel) {
  // Public door to the internal builder, for effects whose tables are declared elsewhere; `prefix`
  // is printed as given, so it must bring its own separator.
  return helper_effects_detail::buildReportedOnStderr(kind, prefix, std::move(uniforms), std::move(children),
                                                      kernel);
}

HelperEffectSlots& helperEffects() {
  // Never destroyed: renders running on other threads at exit still read the slots.
  static HelperEffectSlots* slots = new HelperEffectSlots;
  return *slots;
}

// Asks the process-wide slots, whose first request runs the builder. The returned reference shares
// ownership, so a caller can hold it as long as it needs.
HelperEffectRef lensCorrectEffect() {
  return helperEffects().lensCorrect();
}
HelperEffectRef noiseReductionEffect() {
  return helperEffects().noiseReduction();
}

} // namespace pm::develop
