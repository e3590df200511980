// SPDX-License-Identifier: GPL-3.0-or-later
// The node prelude on Highway vectors, for the SIMD kernels: include it once per target after
// <hwy/highway.h> (inside foreach_target, like a Highway "-inl" header). Each function follows
// its scalar reference in develop_node_prelude.cpp; lanes are pixels, channels are planes. The
// transfer code and the model are uniforms, so the branch on them is taken once per call.

// Per-target include guard.
#if defined(PM_DEVELOP_NODE_PRELUDE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PM_DEVELOP_NODE_PRELUDE_INL_H_
#undef PM_DEVELOP_NODE_PRELUDE_INL_H_
#else
#define PM_DEVELOP_NODE_PRELUDE_INL_H_
#endif

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "develop/develop_node_prelude.h"

// Converts lanes of pixels between working linear RGB and the node's channels for whichever SIMD
// target is being compiled. NodeIn multiplies by the uNodeTo rows, then either takes the Lab
// branch or encodes with NodeTFEnc and, if the model asks, turns the result into hue, saturation
// and lightness or value. NodeOut undoes the same steps in reverse order, ending with the
// uNodeFrom rows. The curves compute their pieces for all lanes and pick one per lane by mask, so
// a piece must stay harmless even where it is not picked. The small logarithm and exponential
// helpers at the top provide that.
HWY_BEFORE_NAMESPACE();
namespace pm::develop::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Logarithms of lanes that are not positive are never selected; they are taken of the smallest
// normal float so no lane computes a NaN. Exponents are held below overflow.
template <class D, class V> HWY_INLINE V NodeLn(D d, V x) {
  return hn::Log(d, hn::Max(x, hn::Set(d, 1.17549435e-38f)));
}
template <class D, class V> HWY_INLINE V NodeLog2(D d, V x) {
  // The factor is 1 / ln 2. The floor inside NodeLn comes out here as about -126, so lanes at or
  // below zero stay finite.
  return hn::Mul(NodeLn(d, x), hn::Set(d, 1.44269504088896341f));
}
template <class D, class V> HWY_INLINE V NodeLog10(D d, V x) {
  return hn::Mul(NodeLog2(d, x), hn::Set(d, 0.30102999566398120f));
}
template <class D, class V> HWY_INLINE V NodeExp(D d, V x) {
  // The largest float is near e^88.7, so the bound of 88 gives about 1.65e38 instead of infinity.
  // Only the top is bounded; very negative exponents just fade to zero.
  return hn::Exp(d, hn::Min(x, hn::Set(d, 88.0f)));
}
template <class D, class V> HWY_INLINE V NodeExp2(D d, V x) {
  return NodeExp(d, hn::Mul(x, hn::Set(d, 0.69314718055994531f)));
}
template <class D, class V> HWY_INLINE V NodeExp10(D d, V x) {
  return NodeExp2(d, hn::Mul(x, hn::Set(d, 3.32192809488736235f)));
}
// x^y for x > 0, 0 otherwise.
template <class D, class V> HWY_INLINE V NodePow(D d, V x, float y) {
  const auto positive = hn::Gt(x, hn::Zero(d));
  // Computed as exp(y ln x). The mask also clears lanes where x is zero or negative, so callers
  // can pass such values without clamping them first.
  return hn::IfThenElseZero(positive, NodeExp(d, hn::Mul(hn::Set(d, y), NodeLn(d, x))));
}
template <class D, class V> HWY_INLINE V NodeFract(D, V x) {
  // Subtracting the floor wraps negative values upwards as well: -0.25 gives 0.75, which is what a
  // hue needs.
  return hn::Sub(x, hn::Floor(x));
}

// The tests on t sit halfway between whole codes and rely on the earlier ones having returned, so
// their order matters. Codes above 16.5 are taken out near the top, which leaves the last,
// untested block for 15.5 to 16.5. A curve changed here needs the matching change in NodeTFDec,
// whose break points are the encoded values of these.
template <class D, class V> HWY_INLINE V NodeTFEnc(D d, V x, float t) {
  const V zero = hn::Zero(d);
  if (t < 0.5f) return x;
  if (t > 16.5f) {
    x = hn::Max(x, zero);
    // The pieces meet at 1/512: 16 / 512 is 1/32, and (1/512)^(1/1.8) is 2^-5, also 1/32.
    // NodeTFDec switches at that 0.03125.
    return hn::IfThenElse(hn::Lt(x, hn::Set(d, 0.001953125f)), hn::Mul(hn::Set(d, 16.0f), x),
                          NodePow(d, x, 1.0f / 1.8f));
  }
  if (t < 1.5f) {
    x = hn::Max(x, zero);
    return hn::IfThenElse(hn::Le(x, hn::Set(d, 0.0031308f)), hn::Mul(hn::Set(d, 12.92f), x),
                          hn::MulAdd(hn::Set(d, 1.055f), NodePow(d, x, 1.0f / 2.4f), hn::Set(d, -0.055f)));
  }
  if (t < 2.5f) {
    x = hn::Max(x, zero);
    return hn::IfThenElse(hn::Lt(x, hn::Set(d, 0.018f)), hn::Mul(hn::Set(d, 4.5f), x),
                          hn::MulAdd(hn::Set(d, 1.099f), NodePow(d, x, 0.45f), hn::Set(d, -0.099f)));
  }
  // The three pure power curves need no clamp because NodePow already returns 0 for lanes that are
  // not positive.
  if (t < 3.5f) return NodePow(d, x, 1.0f / 2.2f);
  if (t < 4.5f) return NodePow(d, x, 1.0f / 2.4f);
  if (t < 5.5f) return NodePow(d, x, 1.0f / 2.6f);
  if (t < 6.5f) {
    const V logPart = hn::MulAdd(hn::Set(d, 0.247190f),
                                 NodeLog10(d, hn::MulAdd(hn::Set(d, 5.555556f), x, hn::Set(d, 0.052272f))),
                                 hn::Set(d, 0.385537f));
    // At the break of 0.010591 both pieces give about 0.149658. Below it the line goes on through
    // zero, so negative light keeps distinct codes.
    return hn::IfThenElse(hn::Gt(x, hn::Set(d, 0.010591f)), logPart,
                          hn::MulAdd(hn::Set(d, 5.367655f), x, hn::Set(d, 0.092809f)));
  }
  if (t < 7.5f) {
    namespace k = node_curve;
    const V logPart =
        hn::Add(hn::Mul(hn::Div(hn::Sub(NodeLog2(d, hn::MulAdd(hn::Set(d, k::kLogC4A), x, hn::Set(d, 64.0f))),
                                        hn::Set(d, 6.0f)),
                                hn::Set(d, 14.0f)),
                        hn::Set(d, k::kLogC4B)),
                hn::Set(d, k::kLogC4C));
    // At kLogC4T the logarithm piece reaches 0 and the line starts from 0, so encoded values are
    // negative exactly on the toe side. That is why the decoder can choose its piece by the sign
    // of v. Linear 0 lies on the logarithm piece: log2(64) - 6 is 0, leaving kLogC4C, about
    // 0.0929.
    return hn::IfThenElse(hn::Ge(x, hn::Set(d, k::kLogC4T)), logPart,
                          hn::Div(hn::Sub(x, hn::Set(d, k::kLogC4T)), hn::Set(d, k::kLogC4S)));
  }
  if (t < 8.5f) {
    const V logPart =
        hn::MulAdd(hn::Set(d, 0.08692876065491224f), NodeLn(d, hn::Add(x, hn::Set(d, 0.005494072432257808f))),
                   hn::Set(d, 0.5300133392291939f));
    return hn::IfThenElse(hn::Lt(x, hn::Set(d, 0.005f)),
                          hn::MulAdd(hn::Set(d, 8.283605932402494f), x, hn::Set(d, 0.09246575342465753f)),
                          logPart);
  }
  if (t < 9.5f) {
    const V logPart = hn::Mul(hn::Add(NodeLog2(d, hn::Add(x, hn::Set(d, 0.0075f))), hn::Set(d, 7.0f)),
                              hn::Set(d, 0.07329248f));
    return hn::IfThenElse(hn::Le(x, hn::Set(d, 0.00262409f)), hn::Mul(hn::Set(d, 10.44426855f), x), logPart);
  }
  if (t < 10.5f) {
    // For x = 0.18 the quotient is 0.19 / 0.19 = 1, its logarithm is 0, and the result is 420 /
    // 1023, about 0.4106.
    const V logPart =
        hn::Div(hn::MulAdd(NodeLog10(d, hn::Div(hn::Add(x, hn::Set(d, 0.01f)), hn::Set(d, 0.19f))),
                           hn::Set(d, 261.5f), hn::Set(d, 420.0f)),
                hn::Set(d, 1023.0f));
    const V linear =
        hn::Div(hn::Add(hn::Div(hn::Mul(x, hn::Set(d, 171.2102946929f - 95.0f)), hn::Set(d, 0.01125f)),
                        hn::Set(d, 95.0f)),
                hn::Set(d, 1023.0f));
    return hn::IfThenElse(hn::Ge(x, hn::Set(d, 0.01125f)), logPart, linear);
  }
  if (t < 11.5f) {
    const V logPart = hn::MulAdd(hn::Set(d, 0.241514f), NodeLog10(d, hn::Add(x, hn::Set(d, 0.00873f))),
                                 hn::Set(d, 0.598206f));
    return hn::IfThenElse(hn::Lt(x, hn::Set(d, 0.01f)), hn::MulAdd(hn::Set(d, 5.6f), x, hn::Set(d, 0.125f)),
                          logPart);
  }
  if (t < 12.5f) {
    // Working on the shifted y makes both pieces 0 at y = 0, that is at x = -0.01, so the sign of
    // y selects the piece and the sign of v does so when decoding.
    const V y = hn::Add(x, hn::Set(d, 0.01f));
    const V logPart = hn::Mul(hn::Set(d, 0.224282f),
                              NodeLog10(d, hn::MulAdd(hn::Set(d, 155.975327f), y, hn::Set(d, 1.0f))));
    return hn::IfThenElse(hn::Lt(y, zero), hn::Mul(hn::Set(d, 15.1927f), y), logPart);
  }
  if (t < 13.5f) {
    // The added constant is 2^-16. At the break x = 2^-15 the argument is 2^-16 + 2^-16 = 2^-15,
    // equal to x itself, so the toe meets the plain logarithm there at (9.72 - 15) / 17.52.
    const V toe =
        hn::Div(hn::Add(NodeLog2(d, hn::MulAdd(hn::Set(d, 0.5f), x, hn::Set(d, 1.52587890625e-05f))),
                        hn::Set(d, 9.72f)),
                hn::Set(d, 17.52f));
    const V logPart = hn::Div(hn::Add(NodeLog2(d, x), hn::Set(d, 9.72f)), hn::Set(d, 17.52f));
    const V v = hn::IfThenElse(hn::Lt(x, hn::Set(d, 3.0517578125e-05f)), toe, logPart);
    // Zero and negative light share one floor, about -0.358, which is the toe's own value at x =
    // 0. Negative input is therefore not recoverable on this curve.
    return hn::IfThenElse(hn::Le(x, zero), hn::Set(d, (-16.0f + 9.72f) / 17.52f), v);
  }
  if (t < 14.5f) {
    const V logPart = hn::Div(hn::Add(NodeLog2(d, x), hn::Set(d, 9.72f)), hn::Set(d, 17.52f));
    // At the break of 2^-7 both pieces give (9.72 - 7) / 17.52, about 0.15525, the value NodeTFDec
    // compares with. Unlike the previous curve, this one carries negative light down the line.
    return hn::IfThenElse(hn::Le(x, hn::Set(d, 0.0078125f)),
                          hn::MulAdd(hn::Set(d, 10.5402377416545f), x, hn::Set(d, 0.0729055341958355f)),
                          logPart);
  }
  if (t < 15.5f) {
    // The ratio as 1 + dr (see the scalar form).
    const V y = NodePow(d, hn::Mul(hn::Max(x, zero), hn::Set(d, 0.0203f)), 0.1593017578125f);
    // The ratio is close to 1 and is raised to the power 78.84375, which would magnify the
    // rounding of 1 + dr. Keeping only the difference and using Log1p saves those digits. With x =
    // 0, y is 0, dr is -0.1640625 and the result is about 7.3e-7, not exactly 0; with y = 1, dr is
    // 0 and the result is 1.
    const V dr = hn::Div(hn::Mul(hn::Set(d, 0.1640625f), hn::Sub(y, hn::Set(d, 1.0f))),
                         hn::MulAdd(hn::Set(d, 18.6875f), y, hn::Set(d, 1.0f)));
    return NodeExp(d, hn::Mul(hn::Set(d, 78.84375f), hn::Log1p(d, dr)));
  }
  // Scaling by kHlgRef puts linear 1.0 at signal 0.75. The square root and the logarithm meet at e
  // = 1/12, where sqrt(3 / 12) is 0.5, the decoder's break.
  const V e = hn::Mul(hn::Max(x, zero), hn::Set(d, node_curve::kHlgRef));
  const V logPart = hn::MulAdd(hn::Set(d, 0.17883277f),
                               NodeLn(d, hn::MulAdd(hn::Set(d, 12.0f), e, hn::Set(d, -0.28466892f))),
                               hn::Set(d, 0.55991073f));
  return hn::IfThenElse(hn::Le(e, hn::Set(d, 1.0f / 12.0f)), hn::Sqrt(hn::Mul(hn::Set(d, 3.0f), e)), logPart);
}

// Inverts NodeTFEnc with the same ladder of tests on t, so the two must keep the same order and
// bounds. The break points here are in encoded units.
template <class D, class V> HWY_INLINE V NodeTFDec(D d, V v, float t) {
  const V zero = hn::Zero(d);
  if (t < 0.5f) return v;
  if (t > 16.5f) {
    v = hn::Max(v, zero);
    return hn::IfThenElse(hn::Lt(v, hn::Set(d, 0.03125f)), hn::Div(v, hn::Set(d, 16.0f)),
                          NodePow(d, v, 1.8f));
  }
  if (t < 1.5f) {
    v = hn::Max(v, zero);
    return hn::IfThenElse(hn::Le(v, hn::Set(d, 0.04045f)), hn::Div(v, hn::Set(d, 12.92f)),
                          NodePow(d, hn::Div(hn::Add(v, hn::Set(d, 0.055f)), hn::Set(d, 1.055f)), 2.4f));
  }
  if (t < 2.5f) {
    v = hn::Max(v, zero);
    return hn::IfThenElse(
        hn::Lt(v, hn::Set(d, 0.081f)), hn::Div(v, hn::Set(d, 4.5f)),
        NodePow(d, hn::Div(hn::Add(v, hn::Set(d, 0.099f)), hn::Set(d, 1.099f)), 1.0f / 0.45f));
  }
  if (t < 3.5f) return NodePow(d, v, 2.2f);
  if (t < 4.5f) return NodePow(d, v, 2.4f);
  if (t < 5.5f) return NodePow(d, v, 2.6f);
  if (t < 6.5f) {
    const V logPart =
        hn::Div(hn::Sub(NodeExp10(d, hn::Div(hn::Sub(v, hn::Set(d, 0.385537f)), hn::Set(d, 0.247190f))),
                        hn::Set(d, 0.052272f)),
                hn::Set(d, 5.555556f));
    // The break is the encoder's line evaluated at its own linear break, so both directions change
    // piece at the same point.
    return hn::IfThenElse(hn::Gt(v, hn::Set(d, 5.367655f * 0.010591f + 0.092809f)), logPart,
                          hn::Div(hn::Sub(v, hn::Set(d, 0.092809f)), hn::Set(d, 5.367655f)));
  }
  if (t < 7.5f) {
    namespace k = node_curve;
    const V expPart = hn::Div(
        hn::Sub(NodeExp2(d, hn::Add(hn::Div(hn::Mul(hn::Set(d, 14.0f), hn::Sub(v, hn::Set(d, k::kLogC4C))),
                                            hn::Set(d, k::kLogC4B)),
                                    hn::Set(d, 6.0f))),
                hn::Set(d, 64.0f)),
        hn::Set(d, k::kLogC4A));
    return hn::IfThenElse(hn::Ge(v, zero), expPart,
                          hn::MulAdd(v, hn::Set(d, k::kLogC4S), hn::Set(d, k::kLogC4T)));
  }
  if (t < 8.5f) {
    const V expPart = hn::Sub(
        NodeExp(d, hn::Div(hn::Sub(v, hn::Set(d, 0.5300133392291939f)), hn::Set(d, 0.08692876065491224f))),
        hn::Set(d, 0.005494072432257808f));
    return hn::IfThenElse(
        hn::Lt(v, hn::Set(d, 8.283605932402494f * 0.005f + 0.09246575342465753f)),
        hn::Div(hn::Sub(v, hn::Set(d, 0.09246575342465753f)), hn::Set(d, 8.283605932402494f)), expPart);
  }
  if (t < 9.5f) {
    const V expPart = hn::Sub(NodeExp2(d, hn::Sub(hn::Div(v, hn::Set(d, 0.07329248f)), hn::Set(d, 7.0f))),
                              hn::Set(d, 0.0075f));
    return hn::IfThenElse(hn::Le(v, hn::Set(d, 0.02740668f)), hn::Div(v, hn::Set(d, 10.44426855f)), expPart);
  }
  if (t < 10.5f) {
    // Reverses the encoder's example: v = 420 / 1023 makes the exponent 0, and 1 * 0.19 - 0.01
    // gives back 0.18.
    const V expPart = hn::MulAdd(
        NodeExp10(d, hn::Div(hn::MulAdd(hn::Set(d, 1023.0f), v, hn::Set(d, -420.0f)), hn::Set(d, 261.5f))),
        hn::Set(d, 0.19f), hn::Set(d, -0.01f));
    const V linear =
        hn::Div(hn::Mul(hn::MulAdd(hn::Set(d, 1023.0f), v, hn::Set(d, -95.0f)), hn::Set(d, 0.01125f)),
                hn::Set(d, 171.2102946929f - 95.0f));
    return hn::IfThenElse(hn::Ge(v, hn::Set(d, 171.2102946929f / 1023.0f)), expPart, linear);
  }
  if (t < 11.5f) {
    const V expPart = hn::Sub(NodeExp10(d, hn::Div(hn::Sub(v, hn::Set(d, 0.598206f)), hn::Set(d, 0.241514f))),
                              hn::Set(d, 0.00873f));
    return hn::IfThenElse(hn::Lt(v, hn::Set(d, 0.181f)),
                          hn::Div(hn::Sub(v, hn::Set(d, 0.125f)), hn::Set(d, 5.6f)), expPart);
  }
  if (t < 12.5f) {
    const V expPart =
        hn::Sub(hn::Div(hn::Sub(NodeExp10(d, hn::Div(v, hn::Set(d, 0.224282f))), hn::Set(d, 1.0f)),
                        hn::Set(d, 155.975327f)),
                hn::Set(d, 0.01f));
    return hn::IfThenElse(hn::Lt(v, zero), hn::Sub(hn::Div(v, hn::Set(d, 15.1927f)), hn::Set(d, 0.01f)),
                          expPart);
  }
  if (t < 13.5f) {
    // Both pieces share this power of two. The toe takes off the 2^-16 the encoder added and
    // doubles the rest, so v = -6.28 / 17.52 returns to 0. The upper piece is held at 65504,
    // reached near v = 1.468.
    const V p = NodeExp2(d, hn::MulAdd(hn::Set(d, 17.52f), v, hn::Set(d, -9.72f)));
    return hn::IfThenElse(hn::Lt(v, hn::Set(d, (9.72f - 15.0f) / 17.52f)),
                          hn::Mul(hn::Sub(p, hn::Set(d, 1.52587890625e-05f)), hn::Set(d, 2.0f)),
                          hn::Min(p, hn::Set(d, 65504.0f)));
  }
  if (t < 14.5f) {
    return hn::IfThenElse(hn::Le(v, hn::Set(d, 0.155251141552511f)),
                          hn::Div(hn::Sub(v, hn::Set(d, 0.0729055341958355f)), hn::Set(d, 10.5402377416545f)),
                          NodeExp2(d, hn::MulAdd(hn::Set(d, 17.52f), v, hn::Set(d, -9.72f))));
  }
  if (t < 15.5f) {
    // p = v^(1/m2) as 1 + q (see the scalar form).
    v = hn::Min(v, hn::Set(d, 1.0f));
    const auto positive = hn::Gt(v, zero);
    const V q = hn::Expm1(d, hn::Div(NodeLn(d, v), hn::Set(d, 78.84375f)));
    // The Max sends codes below the encoding of black, about 7.3e-7, to 0 rather than to a
    // negative base.
    const V y = NodePow(d,
                        hn::Div(hn::Max(hn::Add(hn::Set(d, 0.1640625f), q), zero),
                                hn::NegMulAdd(hn::Set(d, 18.6875f), q, hn::Set(d, 0.1640625f))),
                        1.0f / 0.1593017578125f);
    return hn::IfThenElseZero(positive, hn::Div(y, hn::Set(d, 0.0203f)));
  }
  v = hn::Max(v, zero);
  const V expPart =
      hn::Div(hn::Add(NodeExp(d, hn::Div(hn::Sub(v, hn::Set(d, 0.55991073f)), hn::Set(d, 0.17883277f))),
                      hn::Set(d, 0.28466892f)),
              hn::Set(d, 12.0f));
  // At v = 0.5 the parabola gives 0.25 / 3 = 1/12, the encoder's break. A signal of 0.75 gives
  // kHlgRef, which the last division turns into 1.0.
  const V e = hn::IfThenElse(hn::Le(v, hn::Set(d, 0.5f)), hn::Div(hn::Mul(v, v), hn::Set(d, 3.0f)), expPart);
  return hn::Div(e, hn::Set(d, node_curve::kHlgRef));
}

// The hexcone hue in 0..1 of (r, g, b) with largest channel mx and chroma C (0 for C ≤ 1e-7).
template <class D, class V> HWY_INLINE V NodeHue(D d, V r, V g, V b, V mx, V chroma) {
  const auto grey = hn::Le(chroma, hn::Set(d, 1e-7f));
  // Grey lanes divide by 1 so that no lane divides by zero; their hue is masked to 0 at the end.
  const V c = hn::IfThenElse(grey, hn::Set(d, 1.0f), chroma);
  const V fromR = hn::Div(hn::Sub(g, b), c);
  const V fromG = hn::Add(hn::Div(hn::Sub(b, r), c), hn::Set(d, 2.0f));
  const V fromB = hn::Add(hn::Div(hn::Sub(r, g), c), hn::Set(d, 4.0f));
  // The equality tests need mx to be the exact maximum of these same r, g and b. On a tie red wins
  // over green: (1, 1, 0) gives (1 - 0) / 1 = 1, a hue of 1/6.
  const V h = hn::IfThenElse(hn::Eq(mx, r), fromR, hn::IfThenElse(hn::Eq(mx, g), fromG, fromB));
  // The sextant number can be negative when red is largest, and adding 1 before the fraction wraps
  // it: (1, 0, 0.5) gives -0.5, then 0.9167.
  return hn::IfThenZeroElse(grey, NodeFract(d, hn::MulAdd(h, hn::Set(d, 1.0f / 6.0f), hn::Set(d, 1.0f))));
}

// One channel of the fully saturated colour of hue h, with offset o (1, 2/3, 1/3 for r, g, b).
template <class D, class V> HWY_INLINE V NodeHueChannel(D d, V h, float o) {
  // A trapezoid over the hue circle, clipped to 0..1. For h = 0 the offsets 1, 2/3 and 1/3 give 2,
  // 0 and 0 before clipping, hence (1, 0, 0).
  const V x = hn::Sub(
      hn::Abs(hn::MulAdd(NodeFract(d, hn::Add(h, hn::Set(d, o))), hn::Set(d, 6.0f), hn::Set(d, -3.0f))),
      hn::Set(d, 1.0f));
  return hn::Min(hn::Max(x, hn::Zero(d)), hn::Set(d, 1.0f));
}

template <class D, class V> HWY_INLINE V NodeLabF(D d, V t) {
  const V cube = NodePow(d, t, 1.0f / 3.0f);
  // Cube root and line meet at f = 24 / 116, about 0.2069. Negative t follows the line, so it
  // stays distinct and NodeLabFInv can recover it.
  return hn::IfThenElse(hn::Gt(t, hn::Set(d, 0.008856451679035631f)), cube,
                        hn::MulAdd(hn::Set(d, 7.787037037037037f), t, hn::Set(d, 16.0f / 116.0f)));
}
template <class D, class V> HWY_INLINE V NodeLabFInv(D d, V f) {
  const V f3 = hn::Mul(hn::Mul(f, f), f);
  // Testing the cube of f applies the same break as NodeLabF; a negative f has a negative cube and
  // takes the line.
  return hn::IfThenElse(
      hn::Gt(f3, hn::Set(d, 0.008856451679035631f)), f3,
      hn::Div(hn::MulAdd(hn::Set(d, 116.0f), f, hn::Set(d, -16.0f)), hn::Set(d, 903.2962962962963f)));
}

template <class D, class V> HWY_INLINE V NodeDot(D d, Vec3f row, V r, V g, V b) {
  return hn::MulAdd(hn::Set(d, row.b), b, hn::MulAdd(hn::Set(d, row.g), g, hn::Mul(hn::Set(d, row.r), r)));
}

// Working linear RGB to the node's channels, in place.
template <class D, class V> HWY_INLINE void NodeIn(D d, const DevelopUniforms& u, V& r, V& g, V& b) {
  // The three products are finished before r, g and b are written, because the arguments are both
  // input and output.
  const V mr = NodeDot(d, u.uNodeToR, r, g, b), mg = NodeDot(d, u.uNodeToG, r, g, b),
          mb = NodeDot(d, u.uNodeToB, r, g, b);
  // This branch returns before any transfer curve, so uNodeTF has no effect on Lab.
  if (u.uNodeModel > 2.5f) {
    const V fx = NodeLabF(d, mr), fy = NodeLabF(d, mg), fz = NodeLabF(d, mb);
    // Lightness is divided by 100, and the two colour axes by 256 with 0.5 added. When fx, fy and
    // fz are all 1 the channels are (1, 0.5, 0.5), and neutral stays at 0.5 at other levels too.
    r = hn::Div(hn::MulAdd(hn::Set(d, 116.0f), fy, hn::Set(d, -16.0f)), hn::Set(d, 100.0f));
    g = hn::Add(hn::Div(hn::Mul(hn::Set(d, 500.0f), hn::Sub(fx, fy)), hn::Set(d, 256.0f)), hn::Set(d, 0.5f));
    b = hn::Add(hn::Div(hn::Mul(hn::Set(d, 200.0f), hn::Sub(fy, fz)), hn::Set(d, 256.0f)), hn::Set(d, 0.5f));
    return;
  }
  V er = NodeTFEnc(d, mr, u.uNodeTF), eg = NodeTFEnc(d, mg, u.uNodeTF), eb = NodeTFEnc(d, mb, u.uNodeTF);
  if (u.uNodeModel < 0.5f) {
    r = er;
    g = eg;
    b = eb;
    return;
  }
  const V zero = hn::Zero(d), one = hn::Set(d, 1.0f);
  if (u.uNodeModel < 1.5f) {
    // The lightness formula holds only for channels in 0..1; beyond that, 1 - |2L - 1| could turn
    // negative. As an example, (0.8, 0.4, 0.2) has chroma 0.6, L 0.5 and divisor 1, so S is 0.6
    // and the hue is 0.2 / 0.6 / 6, about 0.056.
    er = hn::Min(hn::Max(er, zero), one);
    eg = hn::Min(hn::Max(eg, zero), one);
    eb = hn::Min(hn::Max(eb, zero), one);
    const V mx = hn::Max(hn::Max(er, eg), eb), mn = hn::Min(hn::Min(er, eg), eb);
    const V chroma = hn::Sub(mx, mn), L = hn::Mul(hn::Add(mx, mn), hn::Set(d, 0.5f));
    const V den =
        hn::Max(hn::Sub(one, hn::Abs(hn::MulAdd(hn::Set(d, 2.0f), L, hn::Set(d, -1.0f)))), hn::Set(d, 1e-7f));
    const V S = hn::IfThenElseZero(hn::Gt(chroma, hn::Set(d, 1e-7f)), hn::Div(chroma, den));
    r = NodeHue(d, er, eg, eb, mx, chroma);
    g = hn::Min(hn::Max(S, zero), one);
    b = L;
    return;
  }
  // Only the lower side is clamped here, so brightness above 1 survives in the value channel: (2,
  // 1, 1) becomes hue 0, saturation 0.5, value 2.
  er = hn::Max(er, zero);
  eg = hn::Max(eg, zero);
  eb = hn::Max(eb, zero);
  const V mx = hn::Max(hn::Max(er, eg), eb), mn = hn::Min(hn::Min(er, eg), eb);
  const V chroma = hn::Sub(mx, mn);
  const auto lit = hn::Gt(mx, hn::Set(d, 1e-7f));
  r = NodeHue(d, er, eg, eb, mx, chroma);
  // Near-black lanes divide by 1 and are then masked to 0. With no negative channel, chroma cannot
  // exceed mx, so the saturation stays within 0..1.
  g = hn::IfThenElseZero(lit, hn::Div(chroma, hn::IfThenElse(lit, mx, one)));
  b = mx;
}

// The node's channels back to working linear RGB, in place.
template <class D, class V> HWY_INLINE void NodeOut(D d, const DevelopUniforms& u, V& r, V& g, V& b) {
  const V zero = hn::Zero(d), one = hn::Set(d, 1.0f);
  V mr, mg, mb;
  if (u.uNodeModel > 2.5f) {
    // Solves the Lab scaling of NodeIn for fy first, since fx and fz are offsets from it.
    const V fy = hn::Div(hn::MulAdd(hn::Set(d, 100.0f), r, hn::Set(d, 16.0f)), hn::Set(d, 116.0f));
    const V fx =
        hn::Add(fy, hn::Div(hn::Mul(hn::Sub(g, hn::Set(d, 0.5f)), hn::Set(d, 256.0f)), hn::Set(d, 500.0f)));
    const V fz =
        hn::Sub(fy, hn::Div(hn::Mul(hn::Sub(b, hn::Set(d, 0.5f)), hn::Set(d, 256.0f)), hn::Set(d, 200.0f)));
    mr = NodeLabFInv(d, fx);
    mg = NodeLabFInv(d, fy);
    mb = NodeLabFInv(d, fz);
  } else {
    // The plain matrix model enters neither branch below, so its channels reach the decoder
    // unchanged.
    V er = r, eg = g, eb = b;
    if (u.uNodeModel > 0.5f && u.uNodeModel < 1.5f) {
      // Hue wraps, so 1.25 acts as 0.25, while saturation and lightness are clamped to the range
      // the formula needs.
      const V h = NodeFract(d, r), S = hn::Min(hn::Max(g, zero), one), L = hn::Min(hn::Max(b, zero), one);
      const V k = hn::Mul(S, hn::Sub(one, hn::Abs(hn::MulAdd(hn::Set(d, 2.0f), L, hn::Set(d, -1.0f)))));
      const V half = hn::Set(d, 0.5f);
      er = hn::MulAdd(k, hn::Sub(NodeHueChannel(d, h, 1.0f), half), L);
      eg = hn::MulAdd(k, hn::Sub(NodeHueChannel(d, h, 2.0f / 3.0f), half), L);
      eb = hn::MulAdd(k, hn::Sub(NodeHueChannel(d, h, 1.0f / 3.0f), half), L);
    } else if (u.uNodeModel > 1.5f) {
      // The value has no upper clamp, matching NodeIn: hue 0, saturation 0.5 and value 2 return
      // (2, 1, 1).
      const V h = NodeFract(d, r), S = hn::Min(hn::Max(g, zero), one), V0 = hn::Max(b, zero);
      // V·mix(1, hue, S) = V·(1 − S + hue·S)
      const V base = hn::Sub(one, S);
      er = hn::Mul(V0, hn::MulAdd(NodeHueChannel(d, h, 1.0f), S, base));
      eg = hn::Mul(V0, hn::MulAdd(NodeHueChannel(d, h, 2.0f / 3.0f), S, base));
      eb = hn::Mul(V0, hn::MulAdd(NodeHueChannel(d, h, 1.0f / 3.0f), S, base));
    }
    mr = NodeTFDec(d, er, u.uNodeTF);
    mg = NodeTFDec(d, eg, u.uNodeTF);
    mb = NodeTFDec(d, eb, u.uNodeTF);
  }
  // The rows read mr, mg and mb, not r, g and b, so writing the results one after another is
  // sound.
  r = NodeDot(d, u.uNodeFromR, mr, mg, mb);
  g = NodeDot(d, u.uNodeFromG, mr, mg, mb);
  b = NodeDot(d, u.uNodeFromB, mr, mg, mb);
}

} // namespace pm::develop::HWY_NAMESPACE
// Closes the per-target compile attributes opened by HWY_BEFORE_NAMESPACE; the two must stay
// paired around the functions.
HWY_AFTER_NAMESPACE();

#endif // per-target include guard
