// SPDX-License-Identifier: GPL-3.0-or-later
// Input preparation, the people, subject, objects and depth masks, and their map operations.
#include "ai/mask_compute.h"

#include "foundation/dispatch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace pm::ai {

namespace {

// Prepares a frame as model input, runs the model through its callback and turns one output map
// into a mask at the frame's size. The mask functions share a path: choose an input size, fill a
// planar float buffer, run, check the output's shape against its data, rework the values where the
// kind needs it, and resample with VXAIMaskFromFloats. The objects mask builds on the subject's
// saliency map and keeps the connected regions that the given box touches enough. A step that
// fails ends the call with null or false and a text in error.
constexpr const char* kNoPicture = "No picture to compute the mask from";
constexpr const char* kNoPerson = "The person model returned no person mask";
constexpr const char* kNoSubject = "The subject model returned no mask";
constexpr const char* kNoDepth = "The depth model returned nothing";
constexpr const char* kBadDepth = "Unreadable depth output";
// Rows of a resampling handed to one task of the pool.
constexpr int32_t kRowsPerTask = 16;

// The model's declared input size, -1 where it declares none.
void modelInputSize(const VXAIModel& model, int& width, int& height) {
  width = height = -1;
  if (model.inputSize) model.inputSize(width, height);
}

// The first height × width values of the first output (moved out of it), or false.
bool firstImage(std::vector<VXAITensor>& outputs, std::vector<float>& values, int32_t& width,
                int32_t& height) {
  if (outputs.empty() || !outputs.front().imageSize(height, width)) return false;
  values = std::move(outputs.front().data);
  // Drops what follows the first plane: a 1 x 3 x 4 x 4 output has 48 values, of which 16 stay.
  values.resize(size_t(int64_t(width) * int64_t(height)));
  return true;
}

} // namespace

bool VXAITensor::imageSize(int32_t& height, int32_t& width) const {
  if (shape.size() < 2) return false;
  // The low 32 bits of each dimension, as the runtime's 64-bit shapes carry them.
  const auto low = [](int64_t d) { return int32_t(uint32_t(uint64_t(d) & 0xFFFFFFFFu)); };
  // The last two dimensions are height and width, and those before them are ignored: {1, 1, 512,
  // 768} is 512 high and 768 wide. On false the caller's variables keep their values.
  const int32_t h = low(shape[shape.size() - 2]);
  const int32_t w = low(shape[shape.size() - 1]);
  if (h <= 0 || w <= 0) return false;
  if (uint64_t(data.size()) < uint64_t(h) * uint64_t(w)) return false; // in 64 bits: no wrap
  height = h;
  width = w;
  return true;
}

std::vector<float> VXAIPrepareInput(const JWMaskBitmap& frame, int32_t width, int32_t height,
                                    const VXAIInputNormalization& normalization) {
  // An empty vector is the sign of failure, both here and when the memory for the output cannot be
  // had.
  if (!frame.isValid() || frame.channels != 4 || width <= 0 || height <= 0) return {};
  const int32_t ws = frame.width, hs = frame.height;
  const size_t plane = size_t(width) * size_t(height);
  std::vector<float> out;
  try {
    out.resize(plane * 3);
  } catch (const std::bad_alloc&) {
    return {};
  }
  const double sx = double(ws) / double(width), sy = double(hs) / double(height);
  const uint8_t* px = frame.pixels.data();
  // Rows are independent: each keeps its own largest value, combined afterwards (the same maximum
  // in any order).
  std::vector<float> rowLargest(size_t(height), 1.0f);
  // Stores planes one after another, all of red, then green, then blue, still on the 0..255 scale.
  // A row is handled by one task, so its rowLargest entry needs no lock.
  const auto put = [&](int32_t u, int32_t v, double r, double g, double b) {
    const size_t at = size_t(v) * size_t(width) + size_t(u);
    const float fr = float(r), fg = float(g), fb = float(b);
    out[at] = fr;
    out[plane + at] = fg;
    out[2 * plane + at] = fb;
    float& largest = rowLargest[size_t(v)];
    largest = std::max(largest, std::max(fr, std::max(fg, fb)));
  };
  // Averaging needs at least one source pixel per target pixel in both directions. If either side
  // has to grow, the whole picture is interpolated.
  const bool shrink = sx >= 1.0 && sy >= 1.0;
  std::vector<int32_t> c0, c1;
  if (shrink) {
    c0.resize(size_t(width));
    c1.resize(size_t(width));
    for (int32_t u = 0; u < width; ++u) {
      const int32_t a = int32_t(std::floor(u * sx));
      c0[size_t(u)] = a;
      // Ten source columns to 4 gives the spans 0-2, 2-5, 5-7 and 7-10, ends exclusive. Keeping
      // the end at a + 1 or more means no span is empty and the later division is never by zero.
      c1[size_t(u)] = std::max(a + 1, std::min(int32_t(std::floor((u + 1) * sx)), ws));
    }
  }
  // Integer sums are exact in any order: each band of rows is summed per source column first.
  const auto averageRows = [&](int32_t first, int32_t last) {
    // Each call has its own sums, so bands running at the same time do not mix. They are cleared
    // again for each target row.
    std::vector<uint64_t> columns(size_t(ws) * 3);
    for (int32_t v = first; v < last; ++v) {
      const int32_t r0 = int32_t(std::floor(v * sy));
      const int32_t r1 = std::max(r0 + 1, std::min(int32_t(std::floor((v + 1) * sy)), hs));
      std::fill(columns.begin(), columns.end(), 0);
      for (int32_t y = r0; y < r1; ++y) {
        const uint8_t* p = px + size_t(y) * size_t(ws) * 4;
        uint64_t* c = columns.data();
        for (int32_t x = 0; x < ws; ++x, p += 4, c += 3) {
          c[0] += p[0];
          c[1] += p[1];
          c[2] += p[2];
        }
      }
      for (int32_t u = 0; u < width; ++u) {
        uint64_t r = 0, g = 0, b = 0;
        for (int32_t x = c0[size_t(u)]; x < c1[size_t(u)]; ++x) {
          const uint64_t* c = columns.data() + size_t(x) * 3;
          r += c[0];
          g += c[1];
          b += c[2];
        }
        const double count = double(r1 - r0) * double(c1[size_t(u)] - c0[size_t(u)]);
        put(u, v, double(r) / count, double(g) / count, double(b) / count);
      }
    }
  };
  const auto interpolateRows = [&](int32_t first, int32_t last) {
    for (int32_t v = first; v < last; ++v) {
      // Aligns pixel centres and clamps to the first and last row, so positions outside the
      // picture repeat its edge.
      const double y = std::clamp((v + 0.5) * sy - 0.5, 0.0, double(hs - 1));
      const int32_t y0 = int32_t(y), y1 = std::min(y0 + 1, hs - 1);
      const double fy = y - y0;
      for (int32_t u = 0; u < width; ++u) {
        const double x = std::clamp((u + 0.5) * sx - 0.5, 0.0, double(ws - 1));
        const int32_t x0 = int32_t(x), x1 = std::min(x0 + 1, ws - 1);
        const double fx = x - x0;
        double rgb[3];
        for (int c = 0; c < 3; ++c) {
          const auto at = [&](int32_t xx, int32_t yy) {
            return double(px[(size_t(yy) * size_t(ws) + size_t(xx)) * 4 + size_t(c)]);
          };
          const double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
          const double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
          rgb[c] = top + (bottom - top) * fy;
        }
        put(u, v, rgb[0], rgb[1], rgb[2]);
      }
    }
  };
  vxdispatch::inLoopArena([&] {
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, height, kRowsPerTask),
                      [&](const tbb::blocked_range<int32_t>& rows) {
                        if (shrink)
                          averageRows(rows.begin(), rows.end());
                        else
                          interpolateRows(rows.begin(), rows.end());
                      });
  });
  // The row maxima started at 1, so an all-black frame divides by 1 and not by 0.
  const float largest = *std::max_element(rowLargest.begin(), rowLargest.end());
  // With scaleByMax the brightest sample becomes 1: if it is 200, a sample of 100 becomes 0.5.
  // Otherwise the factor is 1/255.
  const float s = normalization.scaleByMax ? 1.0f / largest : 0.003921569f;
  vxdispatch::inLoopArena([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, plane * 3, size_t(kRowsPerTask) * 1024),
                      [&](const tbb::blocked_range<size_t>& range) {
                        for (size_t i = range.begin(); i < range.end(); ++i) {
                          // A range may run across two planes, so the channel is worked out for
                          // each value.
                          const size_t c = i / plane;
                          out[i] = (s * out[i] - normalization.mean[c]) / normalization.std[c];
                        }
                      });
  });
  return out;
}

void VXAIPeopleInputSize(int32_t frameWidth, int32_t frameHeight, int32_t& width, int32_t& height) {
  // Brings the short side to 512, and the long side is capped at 1024 before rounding to multiples
  // of 32. 6000 x 4000 gives 768 x 512. 8000 x 2000 would give 2048 x 512 and becomes 1024 x 512,
  // so very wide frames are squeezed.
  const double k = 512.0 / double(std::max(1, std::min(frameWidth, frameHeight)));
  width = int32_t(std::max(32L, 32L * std::lround(std::min(1024.0, frameWidth * k) / 32.0)));
  height = int32_t(std::max(32L, 32L * std::lround(std::min(1024.0, frameHeight * k) / 32.0)));
}

void VXAIDepthInputSize(int32_t frameWidth, int32_t frameHeight, int32_t& width, int32_t& height) {
  // The long side is 518 and the other follows the aspect ratio in steps of 14: for 6000 x 4000 it
  // is 345.3, or 24.7 steps, so 25 steps and 350.
  if (frameWidth >= frameHeight) {
    width = 518;
    height =
        int32_t(std::max(14L, 14L * std::lround(double(frameHeight) * 518.0 / double(frameWidth) / 14.0)));
  } else {
    height = 518;
    width =
        int32_t(std::max(14L, 14L * std::lround(double(frameWidth) * 518.0 / double(frameHeight) / 14.0)));
  }
}

void VXAINormalizeMinMax(std::vector<float>& values) {
  float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
  for (const float v : values) {
    // A single infinity would otherwise become a limit and spoil the scale for the other values.
    if (!std::isfinite(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // False for a constant map, for an empty one and for one without a finite value. The map then
  // becomes zeros and nothing is divided by 0.
  if (lo < hi) {
    const float scale = 1.0f / (hi - lo);
    for (float& v : values) v = std::isfinite(v) ? (v - lo) * scale : 0.0f;
  } else {
    std::fill(values.begin(), values.end(), 0.0f);
  }
}

void VXAINormalizeDepth(std::vector<float>& values) {
  const size_t n = values.size();
  if (n == 0) return;
  // Sorts a sample in place of the whole map. A 518 x 518 map has 268324 values, so the step is 13
  // and 20641 are taken.
  const size_t step = std::max<size_t>(1, n / 20000);
  std::vector<float> samples;
  samples.reserve(n / step + 1);
  for (size_t i = 0; i < n; i += step) samples.push_back(values[i]);
  std::sort(samples.begin(), samples.end());
  const size_t k = samples.size();
  // Limits at 0.5 and 99.5 percent keep a few outliers from setting the scale: of 20641 samples,
  // those at index 103 and 20536 are used.
  const float lo = samples[size_t(std::floor(double(k - 1) * 0.005))];
  const float hi = samples[size_t(std::floor(double(k - 1) * 0.995))];
  if (double(hi) - double(lo) > 1e-9) {
    const float range = hi - lo;
    // The scale is turned round: values at lo or below become 1, those at hi or above become 0.
    for (float& v : values) v = 1.0f - std::min(std::max((v - lo) / range, 0.0f), 1.0f);
  } else {
    std::fill(values.begin(), values.end(), 0.5f);
  }
}

int32_t VXAILabelComponents(const std::vector<float>& values, int32_t width, int32_t height,
                            std::vector<int32_t>& labels) {
  const size_t n = size_t(width) * size_t(height);
  labels.assign(n, 0);
  int32_t count = 0;
  std::vector<size_t> stack;
  for (size_t start = 0; start < n; ++start) {
    if (labels[start] != 0 || !(values[start] > 0.5f)) continue;
    labels[start] = ++count;
    // An explicit stack takes the place of recursion, whose depth could grow with the region's
    // size.
    stack.push_back(start);
    while (!stack.empty()) {
      const size_t at = stack.back();
      stack.pop_back();
      const int32_t x = int32_t(at % size_t(width)), y = int32_t(at / size_t(width));
      for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
          const int32_t nx = x + dx, ny = y + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          const size_t k = size_t(ny) * size_t(width) + size_t(nx);
          if (labels[k] == 0 && values[k] > 0.5f) {
            // Labelled when pushed and not when popped, so a pixel enters the stack once. Diagonal
            // neighbours count as connected.
            labels[k] = count;
            stack.push_back(k);
          }
        }
      }
    }
  }
  return count;
}

bool VXAIRunModel(const VXAIModel& model, const std::vector<float>& input, int32_t width, int32_t height,
                  std::vector<VXAITensor>& outputs, std::string& error, const char* fallback) {
  std::string text;
  outputs.clear();
  const bool ok = model.run && model.run(input, width, height, outputs, text);
  // A run that reports success without any output counts as failed, so callers may use
  // outputs.front() after true.
  if (ok && !outputs.empty()) return true;
  error = text.empty() ? std::string(fallback) : text;
  return false;
}

namespace {

// Prepares the input at w × h, runs the model and takes its first output's image; false with
// error set (noMask for a failed run without text or an output without an image).
bool runForImage(const JWMaskBitmap& frame, const VXAIModel& model, int w, int h,
                 const VXAIInputNormalization& normalization, const char* noMask, std::vector<float>& values,
                 int32_t& width, int32_t& height, std::string& error) {
  const std::vector<float> input = VXAIPrepareInput(frame, w, h, normalization);
  if (input.empty()) {
    error = kNoPicture;
    return false;
  }
  std::vector<VXAITensor> outputs;
  if (!VXAIRunModel(model, input, w, h, outputs, error, noMask)) return false;
  if (!firstImage(outputs, values, width, height)) {
    error = noMask;
    return false;
  }
  return true;
}

} // namespace

std::shared_ptr<JWMaskBitmap> VXAIMaskPeople(const JWMaskBitmap& frame, const VXAIModel& model,
                                             std::string& tag, std::string& error) {
  int w = -1, h = -1;
  modelInputSize(model, w, h);
  // If either side is missing both are replaced, since the two are worked out together from the
  // frame's shape.
  if (w <= 0 || h <= 0) VXAIPeopleInputSize(frame.width, frame.height, w, h);
  std::vector<float> matte; // not rescaled
  int32_t mw = 0, mh = 0;
  // Mean and deviation of 0.5 map bytes 0 and 255 to about -1 and 1.
  if (!runForImage(frame, model, w, h, {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, false}, kNoPerson, matte, mw,
                   mh, error))
    return nullptr;
  auto mask = VXAIMaskFromFloats(matte, mw, mh, frame.width, frame.height);
  if (!mask) {
    error = kNoPerson;
    return nullptr;
  }
  tag = model.identity;
  return mask;
}

bool VXAISubjectSaliency(const JWMaskBitmap& frame, const VXAIModel& model, std::vector<float>& values,
                         int32_t& width, int32_t& height, std::string& error) {
  int w = -1, h = -1;
  modelInputSize(model, w, h);
  if (w <= 0) w = 1024;
  if (h <= 0) h = 1024;
  std::vector<float> map;
  int32_t mw = 0, mh = 0;
  if (!runForImage(frame, model, w, h, {{0.485f, 0.456f, 0.406f}, {1.0f, 1.0f, 1.0f}, true}, kNoSubject, map,
                   mw, mh, error))
    return false;
  // The stretch is relative to this map, so its strongest value becomes 1 even where the model's
  // answer was weak throughout, unless the map is constant.
  VXAINormalizeMinMax(map);
  values = std::move(map);
  width = mw;
  height = mh;
  return true;
}

std::shared_ptr<JWMaskBitmap> VXAIMaskSubject(const JWMaskBitmap& frame, const VXAIModel& model,
                                              std::string& tag, std::string& error) {
  std::vector<float> saliency;
  int32_t w = 0, h = 0;
  if (!VXAISubjectSaliency(frame, model, saliency, w, h, error)) return nullptr;
  auto mask = VXAIMaskFromFloats(saliency, w, h, frame.width, frame.height);
  if (!mask) {
    error = kNoSubject;
    return nullptr;
  }
  tag = model.identity;
  return mask;
}

std::shared_ptr<JWMaskBitmap> VXAIMaskObjects(const JWMaskBitmap& frame, const std::array<float, 4>& box,
                                              const VXAIModel& model, std::string& tag, std::string& error) {
  std::vector<float> s;
  int32_t w = 0, h = 0;
  if (!VXAISubjectSaliency(frame, model, s, w, h, error)) return nullptr;
  std::vector<int32_t> labels;
  const int32_t regions = VXAILabelComponents(s, w, h, labels);
  // Sorting the coordinates lets the box be given from any corner.
  const double bx0 = std::min(box[0], box[2]), bx1 = std::max(box[0], box[2]);
  const double by0 = std::min(box[1], box[3]), by1 = std::max(box[1], box[3]);
  std::vector<double> total(size_t(regions) + 1, 0.0), inside(size_t(regions) + 1, 0.0);
  for (int32_t y = 0; y < h; ++y) {
    // The box is in fractions of the frame, so pixel centres are too: with h = 4, row 0 lies at
    // 0.125.
    const double cy = (y + 0.5) / h;
    for (int32_t x = 0; x < w; ++x) {
      const size_t k = size_t(y) * size_t(w) + size_t(x);
      const int32_t label = labels[k];
      if (label <= 0) continue;
      total[size_t(label)] += double(s[k]);
      const double cx = (x + 0.5) / w;
      if (cx >= bx0 && cx <= bx1 && cy >= by0 && cy <= by1) inside[size_t(label)] += double(s[k]);
    }
  }
  std::vector<bool> kept(size_t(regions) + 1, false);
  // A region stays when at least 2 percent of its summed saliency lies in the box: 12 of 500 is
  // 0.024 and stays, 8 of 500 is 0.016 and goes. Entry 0, the background, is never kept.
  for (size_t k = 1; k < kept.size(); ++k) kept[k] = total[k] > 0 && inside[k] / total[k] >= 0.02;
  const auto labelNear = [&](int32_t x, int32_t y) -> int32_t {
    // The nearer ring is searched first, so a region one pixel away wins over one two pixels away.
    for (int32_t reach = 1; reach <= 2; ++reach) {
      for (int32_t yy = y - reach; yy <= y + reach; ++yy) {
        if (yy < 0 || yy >= h) continue;
        for (int32_t xx = x - reach; xx <= x + reach; ++xx) {
          if (xx < 0 || xx >= w) continue;
          const int32_t label = labels[size_t(yy) * size_t(w) + size_t(xx)];
          if (label > 0) return label;
        }
      }
    }
    return 0;
  };
  std::vector<float> out(s.size(), 0.0f);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const size_t k = size_t(y) * size_t(w) + size_t(x);
      // Pixels at 0.5 or below have no label. Those within two pixels of a region share its fate,
      // which keeps the soft rim around a kept region instead of a hard cut at 0.5.
      const int32_t label = labels[k] > 0 ? labels[k] : labelNear(x, y);
      if (label > 0 && kept[size_t(label)]) out[k] = s[k];
    }
  }
  tag = model.identity + ".box";
  auto mask = VXAIMaskFromFloats(out, w, h, frame.width, frame.height);
  if (!mask) {
    error = kNoSubject;
    return nullptr;
  }
  return mask;
}

std::shared_ptr<JWMaskBitmap> VXAIMaskDepth(const JWMaskBitmap& frame, const VXAIModel& model,
                                            std::string& tag, std::string& error) {
  // Checked before the input is prepared, so that an empty input further down can be reported as
  // lack of memory.
  if (!frame.isValid() || frame.channels != 4) {
    error = kNoPicture;
    return nullptr;
  }
  int w = -1, h = -1;
  modelInputSize(model, w, h);
  if (w <= 0 || h <= 0) VXAIDepthInputSize(frame.width, frame.height, w, h);
  const std::vector<float> input =
      VXAIPrepareInput(frame, w, h, {{0.485f, 0.456f, 0.406f}, {0.229f, 0.224f, 0.225f}, false});
  if (input.empty()) {
    error = "Out of memory";
    return nullptr;
  }
  std::vector<VXAITensor> outputs;
  if (!VXAIRunModel(model, input, w, h, outputs, error, kNoDepth)) return nullptr;
  // The first output is the fallback, and the first one with a known name replaces it. The pointer
  // refers into outputs, which must stay unchanged while it is used.
  const VXAITensor* chosen = &outputs.front();
  for (const VXAITensor& t : outputs) {
    if (t.name == "predicted_depth" || t.name == "depth") {
      chosen = &t;
      break;
    }
  }
  int32_t dw = 0, dh = 0;
  if (!chosen->imageSize(dh, dw)) {
    error = kBadDepth;
    return nullptr;
  }
  std::vector<float> depth(chosen->data.begin(), chosen->data.begin() + ptrdiff_t(int64_t(dw) * int64_t(dh)));
  // Has to come before VXAINormalizeDepth, which sorts samples: NaN breaks the ordering that
  // std::sort relies on.
  for (float& v : depth)
    if (!std::isfinite(v)) v = 0.0f;
  VXAINormalizeDepth(depth);
  auto mask = VXAIMaskFromFloats(depth, dw, dh, frame.width, frame.height);
  if (!mask) {
    error = kBadDepth;
    return nullptr;
  }
  tag = model.identity;
  return mask;
}

} // namespace pm::ai
