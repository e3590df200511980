// SPDX-License-Identifier: GPL-3.0-or-later
// The multi-pass wavelet noise reduction: pass kernels and effects, the device driver, the CPU
// driver and the region read.
#include "develop/nr_passes.h"

#include "develop/develop_effects.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include <sys/mman.h>

namespace pm::develop {

namespace nr_passes_detail {

// The picture is split into luma and colour differences, then blurred repeatedly with doubling tap
// distance. The detail between two successive blurs is shrunk against a noise threshold and
// summed, and the last level adds the coarsest blur and returns to RGB. JWDenoiseGPU chains these
// passes strictly in order, because each one reads the images the previous ones read back.
// JWDenoiseCPU hands the same parameters to independent tiles through one shared job, and uses
// JWReadRegionF16 when the source is not already half float. A failure at any stage drops the
// whole result.
constexpr std::string_view kBlurChildren[] = {"curImg"};
constexpr HelperUniformDecl kBlurDecls[] = {{"uStep", 1}, {"uOn", 3}};
constexpr std::string_view kStepChildren[] = {"curImg", "nxtImg", "accImg", "yccImg"};
constexpr HelperUniformDecl kStepDecls[] = {{"uHasAcc", 1}, {"uLast", 1},  {"uA", 3},   {"uB", 3},
                                            {"uK", 3},      {"uShape", 3}, {"uPass", 3}};

// The fallback is static, so the pointer stays valid after the return, and it has three entries so
// that float3 uniforms can be indexed without a check.
const float* uniformOrZero(const HelperShader& shader, std::string_view name) {
  static const float zeros[3] = {0, 0, 0};
  const float* v = shader.uniform(name);
  return v ? v : zeros;
}

struct PassSlots {
  EffectSlot<HelperEffect> ycc, blur, step;
};

PassSlots& passSlots() {
  // Never destroyed: drivers running on other threads at exit still read the slots.
  static PassSlots* slots = new PassSlots;
  return *slots;
}

// Nearest sampling with clamping makes each pass read exact texels, and meets the sampling and
// tiling conditions of TexelReader's direct path.
DevelopChild clampedNearest(const RasterRef& image) {
  DevelopChild c;
  c.image = image;
  c.tiling = ChildTiling::clamp;
  c.sampling = ChildSampling::nearest;
  return c;
}

// Reads a child texel by texel. A half raster bound as the drivers bind it (identity matrix,
// nearest, clamped) is read straight from its rows; anything else through the child's sampling.
class TexelReader {
public:
  explicit TexelReader(const DevelopChild& child) : child_(child) {
    const float* m = child.toImage;
    direct_ = child.image && child.image->isHalf() && child.sampling == ChildSampling::nearest &&
              child.tiling == ChildTiling::clamp && m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 0 &&
              m[4] == 1 && m[5] == 0;
  }
  // The texel at pixel (x, y), clamped to the image.
  Vec4f at(int32_t x, int32_t y) const {
    if (!direct_) return child_.eval(float(x) + 0.5f, float(y) + 0.5f);
    const Raster& r = *child_.image;
    // A pixel is four halves. Clamping both indices lets the blur ask for rows above or below the
    // image: row −3 reads row 0.
    const uint16_t* p =
        r.halfRow(std::clamp(y, 0, r.height() - 1)) + size_t(std::clamp(x, 0, r.width() - 1)) * 4;
    return {JWFloatFromHalf(p[0]), JWFloatFromHalf(p[1]), JWFloatFromHalf(p[2]), JWFloatFromHalf(p[3])};
  }

private:
  // Held by reference, so the shader that owns the child must outlive the reader.
  const DevelopChild& child_;
  bool direct_ = false;
};

// One pass drawn into a new budgeted surface of the device and taken back as an image.
RasterRef drawPass(DevelopGPUDevice& context, const HelperEffectBuilder& builder, int32_t w, int32_t h,
                   bool mipmapped) {
  // The surface lives only for this call; what goes on to the next pass is the raster copied back
  // from it.
  const HelperShaderRef shader = builder.makeShader();
  if (!shader) return nullptr;
  std::unique_ptr<DevelopGPUSurface> surface =
      mipmapped ? context.makeMipmappedRenderTarget(w, h) : context.makeRenderTarget(w, h, true);
  if (!surface || !surface->drawHelperShader(*shader, w, h)) return nullptr;
  bool read = false;
  // The row stride is w * 8 bytes: four channels of two bytes. The callback can't return a status,
  // so the outcome travels through the captured flag and a failed read-back discards the raster.
  RasterRef image = Raster::makeHalfFilled(
      w, h, [&](uint16_t* pixels) { read = surface->readPixels(pixels, size_t(w) * 8); });
  return read ? image : nullptr;
}

// A fresh output of many megabytes is first touched by the tiles: in 2 MB pages that is a few
// hundred page faults instead of tens of thousands. Only advice; nothing changes where it is
// refused.
void adviseLargePages(void* data, size_t bytes) {
  // The start is rounded up and the end down, so only whole large pages inside the buffer are
  // advised. A buffer from 3 MB to 9 MB gives the range 4 MB to 8 MB; one that holds no whole page
  // gives an empty range and no call.
  constexpr uintptr_t kLarge = uintptr_t(2) << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kLarge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace nr_passes_detail

// Each band computes the extra rows it needs above and below itself, so bands don't depend on each
// other. The price is 4 * step additional rows of horizontal sums per call.
bool JWNRBlurKernel(const HelperShader& shader, int32_t width, int32_t y0, int32_t y1, float* out) {
  namespace d = nr_passes_detail;
  const d::TexelReader cur(shader.child("curImg"));
  // The passes use whole-pixel steps (1, 2, 4, 8, 16).
  const int32_t step = int32_t(std::lround(std::fabs(d::uniformOrZero(shader, "uStep")[0])));
  const float* on = d::uniformOrZero(shader, "uOn");
  const bool blur[3] = {on[0] > 0.5f, on[1] > 0.5f, on[2] > 0.5f};
  // The weights add up to 1, so flat areas keep their value.
  static constexpr float kW[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
  // Separable: the horizontal sums of every row the vertical taps reach, then the vertical sum.
  const int32_t r0 = y0 - 2 * step, rows = (y1 - y0) + 4 * step;
  // Allocation without exceptions turns a memory shortage into a false return. For 16 output rows
  // at step 4 the buffer holds 32 rows, beginning 8 above y0.
  std::unique_ptr<float[]> horizontal(new (std::nothrow) float[size_t(rows) * size_t(width) * 3]);
  std::unique_ptr<float[]> line(new (std::nothrow) float[size_t(width) * 3]);
  if (!horizontal || !line) return false;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t x = 0; x < width; ++x) {
      // The row is decoded once into a plain float line, as each texel is used by up to five
      // horizontal taps.
      const Vec4f t = cur.at(x, r0 + r);
      line[size_t(x) * 3] = t.r, line[size_t(x) * 3 + 1] = t.g, line[size_t(x) * 3 + 2] = t.b;
    }
    float* h = horizontal.get() + size_t(r) * size_t(width) * 3;
    for (int32_t x = 0; x < width; ++x) {
      float sum[3] = {0, 0, 0};
      for (int u = -2; u <= 2; ++u) {
        // Clamping repeats the end texels. With width 10, x 1 and step 4 the taps read 0, 0, 1, 5
        // and 9.
        const float* t = line.get() + size_t(std::clamp(x + u * step, 0, width - 1)) * 3;
        sum[0] += kW[u + 2] * t[0], sum[1] += kW[u + 2] * t[1], sum[2] += kW[u + 2] * t[2];
      }
      h[x * 3 + 0] = sum[0], h[x * 3 + 1] = sum[1], h[x * 3 + 2] = sum[2];
    }
  }
  for (int32_t y = y0; y < y1; ++y) {
    float* row = out + size_t(y - y0) * size_t(width) * 4;
    for (int32_t x = 0; x < width; ++x) {
      float sum[3] = {0, 0, 0};
      for (int v = -2; v <= 2; ++v) {
        // The row index runs from 0 (y0 with v −2) to rows − 1 (the last row with v 2), so it
        // needs no clamp; the image border was already handled when the rows were read.
        const float* h = horizontal.get() + (size_t(y + v * step - r0) * size_t(width) + size_t(x)) * 3;
        sum[0] += kW[v + 2] * h[0], sum[1] += kW[v + 2] * h[1], sum[2] += kW[v + 2] * h[2];
      }
      // The unblurred texel is fetched only if at least one channel passes through.
      const Vec4f c = (blur[0] && blur[1] && blur[2]) ? Vec4f{} : cur.at(x, y);
      row[x * 4 + 0] = blur[0] ? sum[0] : c.r;
      row[x * 4 + 1] = blur[1] ? sum[1] : c.g;
      row[x * 4 + 2] = blur[2] ? sum[2] : c.b;
      row[x * 4 + 3] = 1.0f;
    }
  }
  return true;
}

// One level for all three planes: curImg is the finer image, nxtImg its blur, and accImg the sum
// of the shrunk details of the levels before.
bool JWNRStepKernel(const HelperShader& shader, int32_t width, int32_t y0, int32_t y1, float* out) {
  namespace d = nr_passes_detail;
  const d::TexelReader cur(shader.child("curImg")), nxt(shader.child("nxtImg"));
  const d::TexelReader acc(shader.child("accImg")), ycc(shader.child("yccImg"));
  const bool hasAcc = d::uniformOrZero(shader, "uHasAcc")[0] > 0.5f;
  const bool last = d::uniformOrZero(shader, "uLast")[0] > 0.5f;
  const float *A = d::uniformOrZero(shader, "uA"), *B = d::uniformOrZero(shader, "uB");
  const float *K = d::uniformOrZero(shader, "uK"), *shape = d::uniformOrZero(shader, "uShape");
  const float* pass = d::uniformOrZero(shader, "uPass");
  for (int32_t y = y0; y < y1; ++y) {
    float* row = out + size_t(y - y0) * size_t(width) * 4;
    for (int32_t x = 0; x < width; ++x) {
      const Vec4f c4 = cur.at(x, y), n4 = nxt.at(x, y);
      const float c[3] = {c4.r, c4.g, c4.b}, n[3] = {n4.r, n4.g, n4.b};
      // The blurred luma sets the noise level for all three planes, colour differences included;
      // negative values count as 0.
      const float m = std::max(n[0], 0.0f);
      float a[3];
      Vec4f accV;
      if (hasAcc) accV = acc.at(x, y);
      const float prev[3] = {accV.r, accV.g, accV.b};
      for (int k = 0; k < 3; ++k) {
        // With K 2, A 0.01, B 0.0001 and m 0.25 the threshold is 2 * sqrt(0.0026), about 0.102.
        // The inner maximum keeps the root defined if the fitted line goes below zero.
        const float t = K[k] * std::sqrt(std::max(A[k] * m + B[k], 0.0f));
        a[k] = JWShrinkDetail(c[k] - n[k], t, shape[k]);
        if (hasAcc) a[k] = a[k] + prev[k];
      }
      // Levels before the last store the signed detail sum in the same plane order, ready to be
      // bound as the next accImg.
      if (!last) {
        row[x * 4 + 0] = a[0], row[x * 4 + 1] = a[1], row[x * 4 + 2] = a[2], row[x * 4 + 3] = 1.0f;
        continue;
      }
      // The differences telescope: if nothing were shrunk, adding the coarsest blur would give
      // back the split image, apart from rounding.
      float o[3] = {a[0] + n[0], a[1] + n[1], a[2] + n[2]};
      // A plane that is switched off is taken straight from the split image, so it doesn't carry
      // the rounding of the summed levels.
      if (pass[0] > 0.5f || pass[1] > 0.5f || pass[2] > 0.5f) {
        const Vec4f y4 = ycc.at(x, y);
        const float yv[3] = {y4.r, y4.g, y4.b};
        for (int k = 0; k < 3; ++k)
          if (pass[k] > 0.5f) o[k] = yv[k];
      }
      // Inverts the split: R and B come from adding Y to their differences, and G is solved from
      // the luma sum. The planes 0.2126, −0.2126, 0.7874 give R 1, G 0, B 0.
      const float R = o[2] + o[0], Bl = o[1] + o[0];
      const float G = (o[0] - 0.2126f * R - 0.0722f * Bl) / 0.7152f;
      row[x * 4 + 0] = R, row[x * 4 + 1] = G, row[x * 4 + 2] = Bl, row[x * 4 + 3] = 1.0f;
    }
  }
  return true;
}

HelperEffectRef JWNRBlurEffect() {
  namespace d = nr_passes_detail;
  return JWBuildHelperEffectReportedOnStderr(
      DevelopEffectKind::nrBlur,
      "[VX-MAC-171] NR SkSL (blur): ", {std::begin(d::kBlurDecls), std::end(d::kBlurDecls)},
      {std::begin(d::kBlurChildren), std::end(d::kBlurChildren)}, JWNRBlurKernel);
}

HelperEffectRef JWNRStepEffect() {
  namespace d = nr_passes_detail;
  return JWBuildHelperEffectReportedOnStderr(
      DevelopEffectKind::nrStep,
      "[VX-MAC-171] NR SkSL (step): ", {std::begin(d::kStepDecls), std::end(d::kStepDecls)},
      {std::begin(d::kStepChildren), std::end(d::kStepChildren)}, JWNRStepKernel);
}

HelperEffectRef JWNREffect(int index) {
  nr_passes_detail::PassSlots& s = nr_passes_detail::passSlots();
  switch (index) {
  case 0:
    return s.ycc.get(JWBuildNRYccEffect);
  case 1:
    return s.blur.get(JWNRBlurEffect);
  case 2:
    return s.step.get(JWNRStepEffect);
  default:
    return nullptr;
  }
}

RasterRef JWDenoiseGPU(DevelopGPUDevice* context, const RasterRef& image, const JWNoiseProfile& profile,
                       const JWNRParams& params, bool mipmapLast) {
  namespace d = nr_passes_detail;
  if (!context || !image) return nullptr;
  const int32_t w = image->width(), h = image->height();
  // Each pass is drawn into a surface and most results are sampled by a later pass, so the smaller
  // of the two limits applies.
  const int32_t limit = std::min(context->maxTextureSize(), context->maxRenderTargetSize());
  if (w < 1 || h < 1 || w > limit || h > limit) return nullptr;
  const HelperEffectRef yccEffect = JWNREffect(0), blurEffect = JWNREffect(1), stepEffect = JWNREffect(2);
  if (!yccEffect || !blurEffect || !stepEffect) return nullptr;

  HelperEffectBuilder split(yccEffect);
  split.setChild("srcImg", d::clampedNearest(image));
  const RasterRef yccImage = d::drawPass(*context, split, w, h, false);
  if (!yccImage) return nullptr;

  const float lumaOn = params.lumaOn ? 1.0f : 0.0f, chromaOn = params.chromaOn ? 1.0f : 0.0f;
  // The three entries follow the plane order Y, B − Y, R − Y, so both colour planes share the
  // chroma setting. uPass is the exact complement: a plane is either blurred and shrunk or copied
  // from the split.
  const float uOn[3] = {lumaOn, chromaOn, chromaOn};
  const float uPass[3] = {1.0f - lumaOn, 1.0f - chromaOn, 1.0f - chromaOn};
  const float uShape[3] = {params.lumaShape, params.chromaShape, params.chromaShape};
  // current is the finer image of the level and starts as the split; accumulator stays null until
  // the first step has been drawn.
  RasterRef current = yccImage, accumulator;
  for (int level = 0; level < kNRLevels; ++level) {
    const bool last = level == kNRLevels - 1;
    HelperEffectBuilder blur(blurEffect);
    blur.setChild("curImg", d::clampedNearest(current));
    // The tap distance doubles per level: 1, 2, 4 and so on. Two taps to each side reach 2 pixels
    // at level 0 and 8 at level 2.
    blur.setUniform("uStep", float(1 << level));
    blur.setUniform("uOn", uOn);
    const RasterRef next = d::drawPass(*context, blur, w, h, false);
    if (!next) return nullptr;

    HelperEffectBuilder step(stepEffect);
    step.setChild("curImg", d::clampedNearest(current));
    step.setChild("nxtImg", d::clampedNearest(next));
    // At level 0 there is no accumulator; the current image keeps the child valid.
    step.setChild("accImg", d::clampedNearest(accumulator ? accumulator : current));
    // This stays the unblurred split at every level, although the kernel reads it only at the last
    // one.
    step.setChild("yccImg", d::clampedNearest(yccImage));
    step.setUniform("uHasAcc", accumulator ? 1.0f : 0.0f);
    step.setUniform("uLast", last ? 1.0f : 0.0f);
    // Strengths and the noise profile are indexed by level, so these uniforms change with each
    // round, while uOn, uShape and uPass stay the same.
    const float uK[3] = {params.lumaK[level], params.chromaK[level], params.chromaK[level]};
    step.setUniform("uA", profile.a[level]);
    step.setUniform("uB", profile.b[level]);
    step.setUniform("uK", uK);
    step.setUniform("uShape", uShape);
    step.setUniform("uPass", uPass);
    // Mipmaps can be requested for the final image alone; the intermediate ones are read texel by
    // texel.
    RasterRef stepped = d::drawPass(*context, step, w, h, last && mipmapLast);
    if (!stepped) return nullptr;
    accumulator = std::move(stepped);
    // Advances only after the step, which needs both the finer image and its blur.
    current = next;
  }
  return accumulator;
}

bool JWReadRegionF16(const RasterRef& image, DevelopGPUDevice*, int32_t x, int32_t y, int32_t w, int32_t h,
                     std::vector<uint16_t>& out) {
  if (!image || w < 1 || h < 1 || x < 0 || y < 0) return false;
  // The sums are formed in 64 bits, since x + w could overflow 32 bits for a large x and then pass
  // the test.
  if (int64_t(x) + w > image->width() || int64_t(y) + h > image->height()) return false;
  try {
    // Existing capacity of out is reused. The argument checks come first, so a rejected region
    // leaves the vector untouched.
    out.resize(size_t(w) * size_t(h) * 4);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int32_t r = 0; r < h; ++r) {
    uint16_t* dst = out.data() + size_t(r) * size_t(w) * 4;
    if (image->isHalf()) {
      const uint16_t* src = image->halfRow(y + r) + size_t(x) * 4;
      // Half rasters are copied bit for bit, without a conversion.
      std::copy(src, src + size_t(w) * 4, dst);
    } else if (image->format() == RasterFormat::kGrayFloat) {
      // A grey row has one float per pixel, so the column offset is x and not x * 4.
      const float* src = image->floatRow(y + r) + x;
      for (int32_t i = 0; i < w; ++i) {
        dst[i * 4 + 0] = JWHalfFromFloat(src[i]);
        dst[i * 4 + 1] = dst[i * 4 + 2] = 0;
        dst[i * 4 + 3] = JWHalfFromFloat(1.0f);
      }
    } else {
      // The remaining formats are read as four floats per pixel, alpha included.
      const float* src = image->floatRow(y + r) + size_t(x) * 4;
      for (size_t i = 0; i < size_t(w) * 4; ++i) dst[i] = JWHalfFromFloat(src[i]);
    }
  }
  return true;
}

RasterRef JWDenoiseCPU(const RasterRef& image, DevelopGPUDevice* context, const JWNoiseProfile& profile,
                       const JWNRParams& params) {
  if (!image || image->width() < 1 || image->height() < 1) return nullptr;
  const int32_t w = image->width(), h = image->height();
  // Backing store for source when a conversion is needed. It is declared at function level because
  // the tiles read from it until the parallel loop ends.
  std::vector<uint16_t> copy;
  const uint16_t* source = nullptr;
  if (image->isHalf()) {
    // A half raster is read in place; the caller's image reference keeps the pixels alive for the
    // tiles.
    source = image->halfPixels().data();
  } else {
    if (!JWReadRegionF16(image, context, 0, 0, w, h, copy)) return nullptr;
    source = copy.data();
  }
  JWDenoiseJob job;
  // Rounds up so that a partial tile covers the remainder: with 512-pixel tiles a width of 1300
  // gives 3 per row.
  job.tilesPerRow = (w + kNRTileSize - 1) / kNRTileSize;
  const int32_t tileRows = (h + kNRTileSize - 1) / kNRTileSize;
  job.width = w;
  job.height = h;
  // The job carries raw pointers to the source and, once set below, to the output. Both are usable
  // only while this call is running.
  job.source = source;
  job.params = params;
  job.profile = profile;
  bool done = false;
  // The tiles write every pixel of the output, which is therefore not cleared first.
  RasterRef out = Raster::makeHalfFilled(w, h, [&](uint16_t* pixels) {
    // Must come before the tiles write, because the advice is meant for pages that have not been
    // touched yet.
    nr_passes_detail::adviseLargePages(pixels, size_t(w) * size_t(h) * 8);
    job.output = pixels;
    JWParallelFor(size_t(job.tilesPerRow) * size_t(tileRows), [&job](size_t i) { JWDenoiseTile(job, i); });
    // The failure count is read after the loop. A single failed tile rejects the whole picture,
    // since its area of the uncleared output may hold arbitrary values.
    done = job.failed.load() == 0;
  });
  return done ? out : nullptr;
}

} // namespace pm::develop
