// SPDX-License-Identifier: GPL-3.0-or-later
// The develop kernel's stage order: input, linear stages, encoding, output by mode.
#include "develop/develop_kernel.h"

#include "develop/develop_node_prelude.h"
#include "develop/develop_output_encoding.h"
#include "develop/develop_stages_detail.h"
#include "develop/develop_stages_looks.h"

namespace pm::develop {

// Develops one destination pixel at a time, as the scalar counterpart of the vector rows.
// developRowsScalar calls developPixel at each pixel centre, which samples the inputs, runs the
// linear stages on a LinearState, applies the encoded looks and picks the output form. Pixels
// share no mutable state here, so rows may be split into bands freely.
Vec2f developSourcePosition(const DevelopUniforms& u, Vec2f p) {
  Vec3f h(p.x, p.y, 1.0f);
  return {dot(u.uGrainIX, h), dot(u.uGrainIY, h)};
}

DevelopPixelInputs sampleDevelopInputs(const DevelopInputs& in, Vec2f p) {
  const DevelopUniforms& u = in.u;
  DevelopPixelInputs out;
  Vec3f c = in.child(DevelopChildSlot::src).eval(p.x, p.y).rgb();
  Vec3f raw = in.child(DevelopChildSlot::srcRaw).eval(p.x, p.y).rgb();
  if (!(u.uUnclamped > 0.5f)) {
    c = vmax(c, 0.0f);
    raw = vmax(raw, 0.0f);
  }
  // Taken before nodeIn, so the key mix blends against working-space colour, the space nodeOut
  // returns to.
  out.keyInput = u.uNROn > 0.5f ? raw : c;
  if (u.uNodeOn > 0.5f) c = vmax(nodeIn(u, c), 0.0f);
  out.c = c;
  // The maps and the key live in a unit square over the source raster.
  Vec2f ip = developSourcePosition(u, p);
  // A source size below 1 counts as 1, which keeps a zero size from dividing.
  float nx = ip.x / std::max(u.uSrcSize.x, 1.0f), ny = ip.y / std::max(u.uSrcSize.y, 1.0f);
  out.loc.la = in.child(DevelopChildSlot::locA).eval(nx, ny).rgb();
  out.loc.lb = in.child(DevelopChildSlot::locB).eval(nx, ny).rgb();
  out.loc.lcs = in.child(DevelopChildSlot::locC).eval(nx, ny).rgb();
  out.key = clampf(in.child(DevelopChildSlot::keyTex).evalRed(nx, ny), 0.0f, 1.0f);
  return out;
}

Vec4f developPixel(const DevelopInputs& in, Vec2f p) {
  const DevelopUniforms& u = in.u;
  DevelopPixelInputs px = sampleDevelopInputs(in, p);
  LinearState s;
  s.c = px.c;
  float printLayer = runLinearStages(in, px.loc, p, s);

  // Measured from the bound inputs rather than from s, so the linear stages do not alter it.
  Vec2f sharp = detailSignal(in, p);

  // These modes decode the looks' result again, so the headroom shoulder is left out here; encoded
  // node output gets it after nodeOut.
  bool openLooks = u.uNodeOn > 0.5f || u.uOutputLinear > 0.5f;
  Vec3f entry = openLooks ? srgbEncodeOpen(vmax(s.c, 0.0f)) : srgbEncode(s.c, u.uEDRHeadroom);
  Vec3f looked = encodedLooks(in, entry, p, printLayer, sharp);

  bool keyOn = u.uKeyOn > 0.5f;
  Vec3f result;
  if (u.uNodeOn > 0.5f) {
    Vec3f wl = nodeOut(u, vmax(srgbDecodeOpen(looked), 0.0f));
    if (!(u.uUnclamped > 0.5f)) wl = vmax(wl, 0.0f);
    if (u.uOutputLinear > 0.5f) {
      // Key 0 keeps the input and key 1 the develop: input 0.2, developed 0.6 and key 0.25 give
      // 0.3.
      result = keyOn ? mix(px.keyInput, wl, px.key) : wl;
    } else {
      Vec3f we = srgbEncode(wl, u.uEDRHeadroom);
      result = keyOn ? keyMix(px.keyInput, we, px.key, u.uEDRHeadroom) : we;
    }
  } else if (u.uOutputLinear > 0.5f) {
    Vec3f hl = vmax(srgbDecodeOpen(looked), 0.0f);
    result = keyOn ? mix(px.keyInput, hl, px.key) : hl;
  } else {
    result = keyOn ? keyMix(px.keyInput, looked, px.key, u.uEDRHeadroom) : looked;
  }
  return {result.r, result.g, result.b, 1.0f};
}

void developRowsScalar(const DevelopInputs& in, int width, int y0, int y1, float* out) {
  for (int y = y0; y < y1; ++y) {
    // out begins at row y0, not row 0: with y0 = 8 and width 100, row 10 starts at float 800.
    float* row = out + std::size_t(y - y0) * std::size_t(width) * 4;
    for (int x = 0; x < width; ++x) {
      Vec4f v = developPixel(in, Vec2f{float(x) + 0.5f, float(y) + 0.5f});
      row[x * 4 + 0] = v.r;
      row[x * 4 + 1] = v.g;
      row[x * 4 + 2] = v.b;
      row[x * 4 + 3] = v.a;
    }
  }
}

} // namespace pm::develop
