// SPDX-License-Identifier: GPL-3.0-or-later
// The node prelude's row functions with Highway's run-time dispatch (SSE4, AVX2, AVX-512 and the
// portable fallback); a row's tail shorter than a vector goes through the scalar reference. This
// file includes itself once per target, so it stays out of unity batches (see CMakeLists.txt).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "develop/develop_node_prelude_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "develop/develop_node_prelude_inl.h"

HWY_BEFORE_NAMESPACE();
namespace pm::develop::HWY_NAMESPACE {

std::size_t NodeTFRowSimd(float* HWY_RESTRICT v, std::size_t n, float t, bool encode) {
  const hn::ScalableTag<float> d;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    const auto x = hn::LoadU(d, v + i);
    hn::StoreU(encode ? NodeTFEnc(d, x, t) : NodeTFDec(d, x, t), d, v + i);
  }
  return i;
}

std::size_t NodeRowsSimd(const DevelopUniforms& u, float* HWY_RESTRICT r, float* HWY_RESTRICT g,
                         float* HWY_RESTRICT b, std::size_t n, bool in) {
  const hn::ScalableTag<float> d;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    auto vr = hn::LoadU(d, r + i), vg = hn::LoadU(d, g + i), vb = hn::LoadU(d, b + i);
    if (in)
      NodeIn(d, u, vr, vg, vb);
    else
      NodeOut(d, u, vr, vg, vb);
    hn::StoreU(vr, d, r + i);
    hn::StoreU(vg, d, g + i);
    hn::StoreU(vb, d, b + i);
  }
  return i;
}

int64_t NodePreludeTargetSimd() {
  return HWY_TARGET;
}

} // namespace pm::develop::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pm::develop {

HWY_EXPORT(NodeTFRowSimd);
HWY_EXPORT(NodeRowsSimd);
HWY_EXPORT(NodePreludeTargetSimd);

namespace node_prelude_rows_detail {

void tfRow(float* v, std::size_t n, float t, bool encode) {
  for (std::size_t i = HWY_DYNAMIC_DISPATCH(NodeTFRowSimd)(v, n, t, encode); i < n; ++i)
    v[i] = encode ? nodeTFEnc(v[i], t) : nodeTFDec(v[i], t);
}

void rows(const DevelopUniforms& u, float* r, float* g, float* b, std::size_t n, bool in) {
  for (std::size_t i = HWY_DYNAMIC_DISPATCH(NodeRowsSimd)(u, r, g, b, n, in); i < n; ++i) {
    const Vec3f c = in ? nodeIn(u, {r[i], g[i], b[i]}) : nodeOut(u, {r[i], g[i], b[i]});
    r[i] = c.r;
    g[i] = c.g;
    b[i] = c.b;
  }
}

} // namespace node_prelude_rows_detail

void nodeTFEncRow(float* v, std::size_t n, float t) {
  node_prelude_rows_detail::tfRow(v, n, t, true);
}

void nodeTFDecRow(float* v, std::size_t n, float t) {
  node_prelude_rows_detail::tfRow(v, n, t, false);
}

void nodeInRows(const DevelopUniforms& u, float* r, float* g, float* b, std::size_t n) {
  node_prelude_rows_detail::rows(u, r, g, b, n, true);
}

void nodeOutRows(const DevelopUniforms& u, float* r, float* g, float* b, std::size_t n) {
  node_prelude_rows_detail::rows(u, r, g, b, n, false);
}

int64_t nodePreludeTarget() {
  return HWY_DYNAMIC_DISPATCH(NodePreludeTargetSimd)();
}

} // namespace pm::develop
#endif
