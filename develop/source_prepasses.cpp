// SPDX-License-Identifier: GPL-3.0-or-later
// The source passes around the develop's input (see the header).
#include "develop/source_prepasses.h"

#include "develop/colour_math.h"
#include "develop/develop_strips.h"
#include "develop/float_half.h"
#include "develop/white_balance_gains.h"
#include "foundation/matrix3.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace pm::develop {

namespace source_prepasses_detail {

// Runs up to three drawing passes (noise reduction, camera profile, calibration) over the picture
// bound as the develop's `src` and binds each drawing back as the new `src`. A pass reads the
// current child from the builder, fills its own effect's uniforms and ends in wrapSource, so
// passes chain in call order through the builder alone. When a pass has no source, effect or data,
// or its drawing fails, the develop keeps the `src` it had. Noise reduction has to run before
// calibration, because both claim `srcRaw` and only calibration checks whether it is taken.
// Profile tables become textures kept by record key under JWCameraProfileLock, while the effect
// and observer hooks sit behind a second mutex.
constexpr uint64_t kMaxTableSide = 16384;
// A pass draws at most as many pixels as the develop's largest working picture.
constexpr int64_t kMaxPassPixels = 150000000;
constexpr size_t kTextureCacheLimit = 32;
// Width of both kinds of curve texture. JWProfileCurveTableImage refuses a table of another
// length, while JWProfileCurveImage resamples its input to this width.
constexpr int kCurveSamples = 1024;
constexpr int kSlotTemperature = 1, kSlotTint = 2;
constexpr int kSlotLuminance = 57, kSlotDetail = 58, kSlotContrast = 59, kSlotColor = 60,
              kSlotColorDetail = 61;

// Returned by reference without a lock, so the caller must hold JWCameraProfileLock for as long as
// it uses the reference.
JWCameraProfileStageHook& installedStageHook() {
  static JWCameraProfileStageHook hook;
  return hook;
}
// Guarded by JWCameraProfileLock, like the stage hook.
std::map<std::string, JWProfileTextureSet>& textureCache() {
  static std::map<std::string, JWProfileTextureSet> cache;
  return cache;
}

// Guards the observer and the effects hook, not the profile state. It is never held while either
// of them runs.
std::mutex& observerMutex() {
  static std::mutex m;
  return m;
}
std::function<void(JWSourcePass, const HelperShader&)>& installedObserver() {
  static std::function<void(JWSourcePass, const HelperShader&)> observer;
  return observer;
}

std::function<HelperEffectRef(JWSourcePass)>& installedEffects() {
  static std::function<HelperEffectRef(JWSourcePass)> effects;
  return effects;
}

// The static keeps the first build's result for the life of the process, a null included, so a
// later call does not build again.
HelperEffectRef lightProfileEffect() {
  static const HelperEffectRef effect = JWBuildCameraProfileLeanEffect();
  return effect;
}
HelperEffectRef fullProfileEffect() {
  static const HelperEffectRef effect = JWBuildCameraProfileEffect();
  return effect;
}
HelperEffectRef calibrationEffect() {
  static const HelperEffectRef effect = JWBuildCalibrationEffect();
  return effect;
}

// The pass's effect: the test hook's when one is set, else the process-wide one (built once).
HelperEffectRef effectFor(JWSourcePass pass) {
  // The hook is copied under the lock and called after it is released, so it may itself install
  // hooks without deadlock, and replacing it meanwhile does not destroy the function being run.
  std::function<HelperEffectRef(JWSourcePass)> hook;
  {
    std::lock_guard<std::mutex> lock(observerMutex());
    hook = installedEffects();
  }
  // A null from the hook is passed on as it is, without falling back to the built-in effect; the
  // pass then leaves the source alone.
  if (hook) return hook(pass);
  switch (pass) {
  case JWSourcePass::noiseReduction:
    return noiseReductionEffect();
  case JWSourcePass::cameraProfileLight:
    return lightProfileEffect();
  case JWSourcePass::cameraProfileFull:
    return fullProfileEffect();
  case JWSourcePass::calibration:
    return calibrationEffect();
  }
  return nullptr;
}

// The identity hue/saturation texel that stands in for a table the profile lacks.
RasterRef profilePlaceholder() {
  static const RasterRef image = [] {
    // One entry in each direction needs 1 × 1 × 3 values, which is the count JWHueSatTableImage
    // checks: hue shift 0, saturation and value scale 1.
    JWHueSatTable t;
    t.hueDivisions = t.saturationDivisions = t.valueDivisions = 1;
    t.values = {0.0f, 1.0f, 1.0f};
    t.valid = true;
    return JWHueSatTableImage(t);
  }();
  return image;
}

float clamp01(float v) {
  // NaN is tested first because std::clamp would hand it back unchanged, and it would reach the
  // shader.
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

// A 3×3 by rows written column by column, so that the effect's matrix times a colour applies it.
std::array<float, 9> columnsOf(const std::array<float, 9>& rows) {
  std::array<float, 9> out{};
  // For example the last element of the first row, rows[2], lands in out[6], the first element of
  // the third column.
  for (size_t r = 0; r < 3; ++r)
    for (size_t c = 0; c < 3; ++c) out[c * 3 + r] = rows[r * 3 + c];
  return out;
}

void setFloats(HelperEffectBuilder& b, std::string_view name, std::span<const float> v) {
  b.setUniform(name, v);
}
void setSwitch(HelperEffectBuilder& b, std::string_view name, bool on) {
  b.setUniform(name, on ? 1.0f : 0.0f);
}

DevelopChild textureChild(const RasterRef& image) {
  DevelopChild c;
  // Only the image, tiling and sampling are set, so the child's matrix stays at its default.
  // Nearest sampling returns stored table entries unblended, and clamping keeps reads past the
  // edge on the last one.
  c.image = image;
  c.tiling = ChildTiling::clamp;
  c.sampling = ChildSampling::nearest;
  return c;
}

// The pixel rectangle of the develop's coordinates that `src` covers: the image's corners taken
// back through the child's matrix, widened to whole pixels.
struct Canvas {
  int32_t x0 = 0, y0 = 0, width = 0, height = 0;
};
std::optional<Canvas> canvasOf(const DevelopChild& src) {
  const float* m = src.toImage;
  // The matrix is two rows of three: image x = a·x + b·y + tx and image y = c·x + d·y + ty, for a
  // point (x, y) of the develop.
  const double a = m[0], b = m[1], tx = m[2], c = m[3], d = m[4], ty = m[5];
  const double det = a * d - b * c;
  // A matrix that flattens the plane has no inverse; wrapSource then draws in the picture's own
  // pixels.
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  const double w = src.image->width(), h = src.image->height();
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  // All four corners are needed, since a rotation or flip can make any of them the extreme one.
  // With a scale of 2 and a 4000 × 3000 picture det is 4, and the far corner goes back to x = 2 ·
  // 4000 / 4 = 2000, y = 1500.
  for (const auto& [ix, iy] : {std::pair{0.0, 0.0}, {w, 0.0}, {0.0, h}, {w, h}}) {
    const double px = ix - tx, py = iy - ty;
    const double x = (d * px - b * py) / det, y = (a * py - c * px) / det;
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  // Corners that land a hair past a pixel edge through rounding stay on it.
  const double x0 = std::floor(minX + 1e-6), y0 = std::floor(minY + 1e-6);
  const double x1 = std::ceil(maxX - 1e-6), y1 = std::ceil(maxY - 1e-6);
  // Must come before the casts below: converting an infinity or NaN to int32_t is undefined.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
    return std::nullopt;
  const double cw = x1 - x0, ch = y1 - y0;
  // With both sides at least 1 and the area capped, neither side can exceed the cap, and the
  // corners stay within a thousand million, so all four casts to int32_t fit.
  if (cw < 1 || ch < 1 || cw * ch > double(kMaxPassPixels) || std::fabs(x0) > 1e9 || std::fabs(y0) > 1e9)
    return std::nullopt;
  return Canvas{int32_t(x0), int32_t(y0), int32_t(cw), int32_t(ch)};
}

// Binds `previous` as the pass's `src`, makes the pass's shader, draws it and binds the drawing
// as the develop's `src`. The drawing covers the rectangle that `previous` covers in the develop's
// coordinates, read through a translation; when that rectangle holds more pixels than the
// picture (a magnified source) or cannot be formed, the pass draws in the picture's own pixels
// instead (one source pixel a pixel) and the develop reads the drawing through `previous`'s
// matrix. False (nothing rebound) when the shader or the drawing cannot be made.
bool wrapSource(DevelopEffectBuilder& builder, HelperEffectBuilder& pass, JWSourcePass kind,
                const DevelopChild& previous) {
  std::optional<Canvas> canvas = canvasOf(previous);
  const int64_t imagePixels = int64_t(previous.image->width()) * previous.image->height();
  // Equal counts keep the rectangle. A 1000 × 1000 picture shown at double size covers 2000 ×
  // 2000, four times its pixels, so the pass draws 1000 × 1000 and the develop does the
  // magnifying.
  if (canvas && int64_t(canvas->width) * canvas->height > imagePixels) canvas.reset();
  // `inner` is what the pass reads and `next`, below, what the develop reads. Both start as copies
  // of `previous`, so its tiling and sampling carry over and only the matrix or the image changes.
  DevelopChild inner = previous;
  int32_t width = previous.image->width(), height = previous.image->height();
  if (canvas) {
    // The pass draws from the rectangle's corner: its `src` is read through the child's matrix
    // moved by that corner.
    const float* m = previous.toImage;
    // Pixel (0, 0) of the drawing is the develop's point (x0, y0), so the matrix applied to that
    // corner becomes the new offset. With scale 2, no offset and x0 = 10, the drawing's first
    // column reads image x = 20.
    inner.toImage[2] = m[0] * float(canvas->x0) + m[1] * float(canvas->y0) + m[2];
    inner.toImage[5] = m[3] * float(canvas->x0) + m[4] * float(canvas->y0) + m[5];
    width = canvas->width, height = canvas->height;
  } else {
    static constexpr float kIdentity[6] = {1, 0, 0, 0, 1, 0};
    std::copy(std::begin(kIdentity), std::end(kIdentity), std::begin(inner.toImage));
    // Replaces the scale the caller may have set, so callers have to set their uniforms before
    // wrapSource.
    pass.setUniform("uSrcPerCanvas", 1.0f);
  }
  // Up to the last statement a failure touches only the pass's own builder; the develop's bindings
  // are still the old ones.
  if (!pass.setChild("src", inner)) return false;
  const HelperShaderRef shader = pass.makeShader();
  if (!shader) return false;
  std::function<void(JWSourcePass, const HelperShader&)> observer;
  {
    std::lock_guard<std::mutex> lock(observerMutex());
    observer = installedObserver();
  }
  // Called before the drawing, so the observer also sees a shader whose drawing then fails.
  if (observer) observer(kind, *shader);
  RasterRef drawn = JWRenderHelperShaderF16(*shader, width, height);
  if (!drawn) return false;
  DevelopChild next = previous;
  next.image = std::move(drawn);
  // The translation undoes the corner: with x0 = 10 the develop's x = 10 reads column 0. Without a
  // rectangle `next` keeps `previous`'s matrix, as the drawing then has the picture's own size.
  if (canvas) {
    const float toImage[6] = {1, 0, -float(canvas->x0), 0, 1, -float(canvas->y0)};
    std::copy(std::begin(toImage), std::end(toImage), std::begin(next.toImage));
  }
  return builder.setChild("src", std::move(next));
}

// Binds one hue/saturation table's uniforms of the profile effect.
void setTableUniforms(HelperEffectBuilder& b, const char* prefix, const JWHueSatTable& table, bool on) {
  const std::string p(prefix);
  // An invalid table reports 1 × 1 × 1, the size of the placeholder bound in its place. `on` is
  // passed separately because a valid table can still fail to give an image.
  const float dims[3] = {table.valid ? float(table.hueDivisions) : 1.0f,
                         table.valid ? float(table.saturationDivisions) : 1.0f,
                         table.valid ? float(table.valueDivisions) : 1.0f};
  setFloats(b, "u" + p + "Dims", dims);
  setSwitch(b, "u" + p + "Srgb", table.valid && table.srgbEncoded);
  setSwitch(b, "u" + p + "On", on);
}

RasterRef buildTableImage(const JWHueSatTable& table) {
  return table.valid ? JWHueSatTableImage(table) : nullptr;
}

} // namespace source_prepasses_detail

// A plain mutex that cannot be taken twice by one thread: code holding it must not call the
// texture or hook functions here, which lock it themselves.
std::mutex& JWCameraProfileLock() {
  static std::mutex m;
  return m;
}

void JWInstallCameraProfileStageHook(JWCameraProfileStageHook hook) {
  std::lock_guard<std::mutex> lock(JWCameraProfileLock());
  source_prepasses_detail::installedStageHook() = std::move(hook);
}

// Returns a copy, so that the caller can run the hook with the lock released.
JWCameraProfileStageHook JWInstalledCameraProfileStageHook() {
  std::lock_guard<std::mutex> lock(JWCameraProfileLock());
  return source_prepasses_detail::installedStageHook();
}

// An empty function brings the built-in effects back.
void JWSetSourcePassEffects(std::function<HelperEffectRef(JWSourcePass pass)> effects) {
  std::lock_guard<std::mutex> lock(source_prepasses_detail::observerMutex());
  source_prepasses_detail::installedEffects() = std::move(effects);
}

void JWSetSourcePassObserver(std::function<void(JWSourcePass pass, const HelperShader& shader)> observer) {
  std::lock_guard<std::mutex> lock(source_prepasses_detail::observerMutex());
  source_prepasses_detail::installedObserver() = std::move(observer);
}

RasterRef JWHueSatTableImage(const JWHueSatTable& table) {
  namespace d = source_prepasses_detail;
  // Saturation runs across, and the rows are hue × value divisions. A table of 90 hues, 30
  // saturations and 1 value becomes 30 × 90 texels and must hold 8100 floats.
  const uint64_t w = table.saturationDivisions;
  // Each count is bounded before the multiplication below, so the product is at most 16384 × 16384
  // and cannot wrap.
  if (w == 0 || w > d::kMaxTableSide || table.hueDivisions == 0 || table.valueDivisions == 0 ||
      table.hueDivisions > d::kMaxTableSide || table.valueDivisions > d::kMaxTableSide)
    return nullptr;
  const uint64_t h = table.hueDivisions * table.valueDivisions;
  if (h > d::kMaxTableSide || uint64_t(table.values.size()) != w * h * 3) return nullptr;
  std::vector<uint16_t> px;
  try {
    px.resize(size_t(w * h * 4));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  const uint16_t one = floatToHalf(1.0f);
  for (size_t i = 0; i < size_t(w * h); ++i) {
    for (size_t c = 0; c < 3; ++c) px[i * 4 + c] = floatToHalfSigned(table.values[i * 3 + c]);
    px[i * 4 + 3] = one;
  }
  return Raster::makeHalf(int32_t(w), int32_t(h), std::move(px));
}

RasterRef JWProfileCubeImage(const std::vector<float>& samples, uint64_t size) {
  const uint64_t n = size;
  // The texture is n² wide and n high, so the width limit allows a side of 128 at most. A side of
  // 33 gives 1089 × 33 texels from 107811 floats.
  if (n < 2 || n * n > source_prepasses_detail::kMaxTableSide || uint64_t(samples.size()) != n * n * n * 3)
    return nullptr;
  std::vector<uint16_t> px;
  try {
    px.resize(size_t(n * n * n * 4));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  const uint16_t one = floatToHalf(1.0f);
  // Row r holds the (g, b) plane of red r, green slower, so the samples lie in the same order.
  for (size_t i = 0; i < size_t(n * n * n); ++i) {
    for (size_t c = 0; c < 3; ++c) px[i * 4 + c] = floatToHalfSigned(samples[i * 3 + c]);
    px[i * 4 + 3] = one;
  }
  return Raster::makeHalf(int32_t(n * n), int32_t(n), std::move(px));
}

RasterRef JWProfileCurveTableImage(const std::vector<float>& table) {
  constexpr size_t kN = size_t(source_prepasses_detail::kCurveSamples);
  // The table holds four whole curves one after another, and the loop interleaves them: texel 5
  // takes its second channel from table[1029].
  if (table.size() != kN * 4) return nullptr;
  std::vector<uint16_t> px(kN * 4);
  for (size_t i = 0; i < kN; ++i)
    for (size_t c = 0; c < 4; ++c) px[i * 4 + c] = floatToHalfSigned(table[c * kN + i]);
  return Raster::makeHalf(int32_t(kN), 1, std::move(px));
}

RasterRef JWProfileCurveImage(const std::vector<float>& samples) {
  constexpr int kN = source_prepasses_detail::kCurveSamples;
  if (samples.size() < 2) return nullptr;
  std::vector<uint16_t> px(size_t(kN) * 4);
  const double last = double(samples.size() - 1);
  for (int i = 0; i < kN; ++i) {
    const double x = double(i) / double(kN - 1);
    // Spreads the 1024 texels evenly over the samples, first on first and last on last, with
    // linear interpolation between neighbours.
    const double at = x * last;
    // Without the cap the last texel would read one past the end. With 5 samples it has at = 4, so
    // k is held at 3, t becomes 1 and the result is samples[4].
    const size_t k = std::min(size_t(at), samples.size() - 2);
    const double t = at - double(k);
    const float y = float(double(samples[k]) * (1 - t) + double(samples[k + 1]) * t);
    px[size_t(i) * 4 + 0] = floatToHalfSigned(y);
    // The other three channels hold the input position itself, a straight ramp from 0 to 1.
    for (size_t c = 1; c < 4; ++c) px[size_t(i) * 4 + c] = floatToHalfSigned(float(x));
  }
  return Raster::makeHalf(kN, 1, std::move(px));
}

JWProfileTextureSet JWCameraProfileTextures(const JWCameraProfileStage& record) {
  namespace d = source_prepasses_detail;
  // A record without a key is built afresh each time: sharing one empty key would hand one
  // profile's tables to another.
  const bool cacheable = !record.key.empty();
  if (cacheable) {
    // The lock is released before the textures are built, so two threads missing the same key may
    // both build it; the later insert wins and each returns its own set. A hit compares nothing
    // but the key, so records with different tables need different keys.
    std::lock_guard<std::mutex> lock(JWCameraProfileLock());
    const auto it = d::textureCache().find(record.key);
    if (it != d::textureCache().end()) return it->second;
  }
  JWProfileTextureSet set;
  set.hueSat = d::buildTableImage(record.hueSat);
  set.look = d::buildTableImage(record.profileLook);
  set.lookHue = d::buildTableImage(record.lookHueSat);
  if (record.hasCube) set.cube = JWProfileCubeImage(record.cubeValues, record.cubeDivisions);
  if (!record.curveTable.empty()) set.curve = JWProfileCurveTableImage(record.curveTable);
  if (!cacheable) return set;
  std::lock_guard<std::mutex> lock(JWCameraProfileLock());
  auto& cache = d::textureCache();
  // The test precedes the insert, so the cache can reach 33 sets; the next insert then empties it
  // entirely and leaves one.
  if (cache.size() > d::kTextureCacheLimit) cache.clear();
  cache.insert_or_assign(record.key, set);
  return set;
}

size_t JWCameraProfileTextureCacheCount() {
  std::lock_guard<std::mutex> lock(JWCameraProfileLock());
  return source_prepasses_detail::textureCache().size();
}

void JWCameraProfileTextureCacheClear() {
  std::lock_guard<std::mutex> lock(JWCameraProfileLock());
  source_prepasses_detail::textureCache().clear();
}

float JWNoiseReductionPerCanvas(std::optional<float> developPerCanvas) {
  const float v = developPerCanvas.value_or(1.0f);
  // Written so that NaN fails the comparison and also gives 0.0001, as zero and negative values
  // do. A missing value counts as 1.
  return v > 0.0001f ? v : 0.0001f;
}

void JWNoiseReductionPass(DevelopEffectBuilder& builder, const JWAdjustValues& values) {
  namespace d = source_prepasses_detail;
  // A copy, because wrapSource rebinds `src` and the undrawn input is still needed for `srcRaw`
  // afterwards.
  const DevelopChild previous = builder.inputs().child(DevelopChildSlot::src);
  if (!previous.bound()) return;
  const HelperEffectRef effect = d::effectFor(JWSourcePass::noiseReduction);
  if (!effect) return;
  const std::optional<float> perCanvas = builder.declares("uSrcPerCanvas")
                                             ? std::optional<float>(builder.inputs().u.uSrcPerCanvas)
                                             : std::nullopt;
  HelperEffectBuilder pass(effect);
  const Vec3f wb = JWWhiteBalanceGains(values.slots[d::kSlotTemperature], values.slots[d::kSlotTint]);
  const float wbv[3] = {wb.r, wb.g, wb.b};
  pass.setUniform("uWB", wbv);
  pass.setUniform("uSrcPerCanvas", JWNoiseReductionPerCanvas(perCanvas));
  // The amounts go from 0..100 to 0..1: 25 becomes 0.25, 140 is held at 1 and NaN becomes 0.
  // Amounts of 0 do not skip the pass; that choice is the caller's.
  pass.setUniform("uNRLum", d::clamp01(values.slots[d::kSlotLuminance] / 100.0f));
  pass.setUniform("uNRLumDetail", d::clamp01(values.slots[d::kSlotDetail] / 100.0f));
  pass.setUniform("uNRLumContrast", d::clamp01(values.slots[d::kSlotContrast] / 100.0f));
  pass.setUniform("uNRCol", d::clamp01(values.slots[d::kSlotColor] / 100.0f));
  pass.setUniform("uNRColDetail", d::clamp01(values.slots[d::kSlotColorDetail] / 100.0f));
  // Keeps the scale within 0.01..1, with NaN ending at 0.01.
  const float s = values.sharpenScale > 0.01f ? values.sharpenScale : 0.01f;
  pass.setUniform("uNRScale", std::min(s, 1.0f));
  // `srcRaw` and `uNROn` are set only once the drawing is bound; otherwise the develop would be
  // told of a noise-reduced source it does not have.
  if (!d::wrapSource(builder, pass, JWSourcePass::noiseReduction, previous)) return;
  builder.setChild("srcRaw", previous);
  builder.setUniform("uNROn", 1.0f);
}

void JWCameraProfilePass(DevelopEffectBuilder& builder, const std::string& profileKey,
                         const std::string& sourcePath) {
  namespace d = source_prepasses_detail;
  // Either name is enough for the hook to be asked; only when both are empty is there nothing to
  // look up.
  if (profileKey.empty() && sourcePath.empty()) return;
  const DevelopChild previous = builder.inputs().child(DevelopChildSlot::src);
  if (!previous.bound()) return;
  // The hook is called outside the lock: it loads files and builds tables.
  const JWCameraProfileStageHook hook = JWInstalledCameraProfileStageHook();
  if (!hook) return;
  const JWCameraProfileStageRef recordRef = hook(profileKey, sourcePath);
  if (!recordRef) return;
  // `r` refers into the record, so recordRef has to stay alive to the end of the pass.
  const JWCameraProfileStage& r = *recordRef;
  const JWProfileTextureSet tex = JWCameraProfileTextures(r);

  // Each part needs both its data in the record and a texture that could be built. A malformed
  // table is thus switched off alone, and the rest of the profile still applies.
  const bool hueSat = r.hueSat.valid && tex.hueSat;
  const bool look = r.profileLook.valid && tex.look;
  const bool lookHue = r.lookHueSat.valid && tex.lookHue;
  const bool cube = r.hasCube && tex.cube;
  const bool curve = !r.curveTable.empty() && tex.curve;
  const bool mono = r.grayscale;
  // The light effect is given only the hue/saturation and look tables. Any of these four parts
  // calls for the full one, so a profile with both tables and a curve takes the full effect.
  const bool full = lookHue || cube || curve || mono;
  // The matrices, gain and shoulder do not count here: a record with nothing else leaves the
  // source as it was.
  if (!full && !hueSat && !look) return; // nothing to apply
  const HelperEffectRef effect =
      d::effectFor(full ? JWSourcePass::cameraProfileFull : JWSourcePass::cameraProfileLight);
  if (!effect) return;
  const RasterRef placeholder = d::profilePlaceholder();

  HelperEffectBuilder pass(effect);
  pass.setChild("hsTex", d::textureChild(hueSat ? tex.hueSat : placeholder));
  pass.setChild("lkTex", d::textureChild(look ? tex.look : placeholder));
  if (full) {
    pass.setChild("lhTex", d::textureChild(lookHue ? tex.lookHue : placeholder));
    pass.setChild("cubeTex", d::textureChild(cube ? tex.cube : placeholder));
    pass.setChild("curveTex", d::textureChild(curve ? tex.curve : placeholder));
  }
  d::setTableUniforms(pass, "hs", r.hueSat, hueSat);
  d::setTableUniforms(pass, "lk", r.profileLook, look);
  d::setTableUniforms(pass, "lh", r.lookHueSat, lookHue);
  static constexpr std::array<float, 9> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  d::setSwitch(pass, "uCubeOn", cube);
  pass.setUniform("uCubeN", cube ? float(r.cubeDivisions) : 2.0f);
  pass.setUniform("uCubeGamma", cube ? float(r.cubeGamma) : 0.0f);
  pass.setUniform("uCubeAmount", cube ? r.cubeAmount : 1.0f);
  pass.setUniform("uCubeTo", d::columnsOf(cube ? r.cubeTo : kIdentity));
  pass.setUniform("uCubeFrom", d::columnsOf(cube ? r.cubeFrom : kIdentity));
  d::setSwitch(pass, "uCurveOn", curve);
  d::setSwitch(pass, "uGrayOn", mono);
  pass.setUniform("uGrayY", r.grayY);
  pass.setUniform("uTo", d::columnsOf(r.toMatrix));
  pass.setUniform("uFrom", d::columnsOf(r.fromMatrix));
  pass.setUniform("uGain", r.gain);
  pass.setUniform("uShoulderKnee", r.shoulderKnee);
  // The result can be ignored, since a failure rebinds nothing and the develop goes on with the
  // unprofiled source. Unlike the other two passes, this one leaves `srcRaw` and `uNROn` alone.
  d::wrapSource(builder, pass, full ? JWSourcePass::cameraProfileFull : JWSourcePass::cameraProfileLight,
                previous);
}

void JWCalibrationPass(DevelopEffectBuilder& builder, const std::array<float, 6>& calibration) {
  namespace d = source_prepasses_detail;
  Matrix3f matrix{};
  // False ends the pass before the builder is touched.
  if (!JWCalibrationMatrix(calibration, matrix, false)) return;
  const DevelopChild previous = builder.inputs().child(DevelopChildSlot::src);
  if (!previous.bound()) return;
  const HelperEffectRef effect = d::effectFor(JWSourcePass::calibration);
  if (!effect) return;
  HelperEffectBuilder pass(effect);
  pass.setUniform("uCal", d::columnsOf(matrix));
  if (!d::wrapSource(builder, pass, JWSourcePass::calibration, previous)) return;
  // The develop reads the uncalibrated input from `srcRaw` (for the node key) unless noise
  // reduction already put its own there.
  if (builder.declares("uNROn") && !(builder.inputs().u.uNROn >= 0.5f)) {
    // `previous` is the input from before this pass, with a camera profile already in it if that
    // pass ran first.
    builder.setChild("srcRaw", previous);
    builder.setUniform("uNROn", 1.0f);
  }
}

// `out` is meaningful only when this returns true.
bool JWInvert3x3(const std::array<double, 9>& m, std::array<double, 9>& out) {
  return pm::matrix3::invert(m, out, kInvert3x3Limit);
}

void JWMultiply3x3(std::array<double, 9>& out, const std::array<double, 9>& a,
                   const std::array<double, 9>& b) {
  // The product a · b is complete before it is assigned, so `out` may be the same array as `a` or
  // `b`.
  out = pm::matrix3::multiply(a, b);
}

} // namespace pm::develop
