// SPDX-License-Identifier: GPL-3.0-or-later
// The node colour-space and transfer-function tables, their dictionaries and lookups, and the
// conversion records.
#include "develop/node_spaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pm::develop::node_spaces_test {

// Pins the colour-space and gamma tables to fixed ids, order and texts, then checks the conversion
// records built from them. A text id is looked up to an index, a pair of indices (space, gamma)
// becomes a record of two matrices, a transfer code, a model and a curve mask, and the record is
// copied into shader uniforms. The tests follow that path in order. Two matrix helpers supply the
// expected values, and row positions tie everything together, because later tests pass bare
// numbers such as gamma 10.
std::vector<std::string> texts(const ns::Any& array) {
  std::vector<std::string> out;
  for (const ns::Any& a : array.arrayValue()) out.push_back(a.stringValue());
  return out;
}

TEST(NodeSpaces, TablesHaveTheirRowsInOrder) {
  // Position is part of the contract: the loop below compares each id's index with its place here.
  // A row inserted in the middle shifts all later indices, including the 25 and 26 used further
  // down for hsl and hsv.
  const char* spaces[] = {"working",
                          "aces-ap0",
                          "aces-ap1",
                          "arri-wg3",
                          "arri-wg4",
                          "bmd-wide-gamut",
                          "davinci-wide-gamut",
                          "canon-cinema-gamut",
                          "dji-d-gamut",
                          "panasonic-v-gamut",
                          "red-wide-gamut-rgb",
                          "sony-s-gamut",
                          "sony-s-gamut3",
                          "sony-s-gamut3-cine",
                          "dcdm",
                          "p3-dci",
                          "p3-d65",
                          "p3-d60",
                          "rec709",
                          "rec2020",
                          "rec2100",
                          "smpte-c",
                          "srgb",
                          "adobe-rgb",
                          "prophoto",
                          "hsl",
                          "hsv",
                          "lab",
                          "xyz"};
  // Same rule as for the spaces. Counting from 0, srgb is 1 and sony-slog3 is 10, the numbers that
  // later tests pass directly.
  const char* gammas[] = {"linear",        "srgb",
                          "rec709",        "gamma22",
                          "gamma24",       "gamma26",
                          "arri-logc3",    "arri-logc4",
                          "bmd-film-gen5", "davinci-intermediate",
                          "sony-slog3",    "panasonic-vlog",
                          "red-log3g10",   "acescc",
                          "acescct",       "st2084",
                          "hlg",           "romm"};
  const std::vector<ns::Dict> list = JWNodeColorSpaceList();
  ASSERT_EQ(list.size(), 29u);
  ASSERT_EQ(JWNodeColorSpaces().size(), 29u);
  for (int i = 0; i < 29; ++i) {
    EXPECT_EQ(list[size_t(i)].get("id").stringValue(), spaces[i]);
    EXPECT_EQ(list[size_t(i)].size(), 6u);
    EXPECT_EQ(JWNodeColorSpaces()[size_t(i)], list[size_t(i)]);
    EXPECT_EQ(JWNodeColorSpaceIndex(spaces[i]), i);
  }
  const std::vector<ns::Dict> g = JWNodeGammaList();
  ASSERT_EQ(g.size(), 18u);
  ASSERT_EQ(JWNodeGammas().size(), 18u);
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(g[size_t(i)].get("id").stringValue(), gammas[i]);
    EXPECT_EQ(g[size_t(i)].size(), 4u);
    // The code stored in a row must equal the row's position, so a looked-up index can serve as
    // the transfer code of a record without translation.
    EXPECT_EQ(kJWNodeGammas[size_t(i)].code, i);
    EXPECT_EQ(JWNodeGammaIndex(gammas[i]), i);
  }
  // The reference texts of the two hexcone models name their papers.
  EXPECT_EQ(list[25].get("reference").stringValue(), "Hue / Saturation / Lightness, hexcone model (Joblove & "
                                                     "Greenberg 1978) on the working RGB after the node "
                                                     "gamma");
  EXPECT_EQ(list[26].get("reference").stringValue(),
            "Hue / Saturation / Value, hexcone model (Smith 1978) on the working RGB after the node gamma");
}

TEST(NodeSpaces, InfoAndCanonicalIds) {
  const ns::Dict p3 = JWNodeColorSpaceInfo("p3-d65");
  EXPECT_EQ(p3.get("name").stringValue(), "P3-D65");
  EXPECT_EQ(p3.get("group").stringValue(), "Cinema");
  EXPECT_EQ(p3.get("model").stringValue(), "rgb");
  EXPECT_EQ(texts(p3.get("channels")), (std::vector<std::string>{"R", "G", "B"}));
  // Lookup is an exact match: other case, a leading blank and the empty text all miss, and a miss
  // gives an empty dictionary, not the working row.
  for (const char* unknown : {"P3-D65", " p3-d65", ""})
    EXPECT_TRUE(JWNodeColorSpaceInfo(unknown).empty()) << unknown;

  struct Case {
    const char* id;
    const char* model;
    std::vector<std::string> channels;
  };
  // The channel names follow the model and not the id: dcdm and xyz are different rows but share
  // the model xyz and the letters X, Y, Z.
  for (const Case& c : {Case{"dcdm", "xyz", {"X", "Y", "Z"}}, Case{"xyz", "xyz", {"X", "Y", "Z"}},
                        Case{"lab", "lab", {"L", "a", "b"}}, Case{"hsl", "hsl", {"H", "S", "L"}},
                        Case{"hsv", "hsv", {"H", "S", "V"}}, Case{"working", "rgb", {"R", "G", "B"}}}) {
    const ns::Dict d = JWNodeColorSpaceInfo(c.id);
    EXPECT_EQ(d.get("model").stringValue(), c.model) << c.id;
    EXPECT_EQ(texts(d.get("channels")), c.channels) << c.id;
  }
  const ns::Dict working = JWNodeColorSpaceInfo("working");
  // Presence is asserted first, so the empty group below is known to be a stored value and not a
  // missing key.
  ASSERT_TRUE(working.contains("group"));
  EXPECT_EQ(working.get("group").stringValue(), "");

  EXPECT_EQ(JWNodeColorSpaceCanonicalId("rec2020"), "rec2020");
  // Unlike the info lookup, the canonical id and the index lookups fall back to the first row.
  // "bt2020" becomes "working", an unknown space gets index 0, and an empty gamma gets 0, which is
  // linear. A caller that must tell unknown ids apart has to use the info lookup.
  for (const char* t : {"Rec2020", "bt2020", ""}) EXPECT_EQ(JWNodeColorSpaceCanonicalId(t), "working") << t;
  EXPECT_EQ(JWNodeColorSpaceIndex("nope"), 0);
  EXPECT_EQ(JWNodeGammaIndex(""), 0);

  const ns::Dict pq = JWNodeGammaInfo("st2084");
  EXPECT_EQ(pq.get("name").stringValue(), "ST 2084 (PQ)");
  EXPECT_EQ(pq.get("group").stringValue(), "HDR");
  // "PQ" is part of the display name only; it does not work as an id.
  EXPECT_TRUE(JWNodeGammaInfo("pq").empty());
  EXPECT_EQ(JWNodeGammaInfo("linear").get("group").stringValue(), "");
}

// Matrix from linear RGB with the Rec. 709 primaries and a D65 white to XYZ, the reference for the
// xyz and dcdm checks. It uses EXPECT because ASSERT can't return from a function with a result,
// so after a failure the caller goes on with whatever m holds.
Matrix3d workingToXYZ() {
  Matrix3d m{};
  EXPECT_TRUE(JWRGBToXYZFromPrimaries(0.64, 0.33, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329, m));
  return m;
}

// Row-major matrix times column vector: the entry at row r, column c is m[3r + c]. Swapping the
// two would transpose the matrix and spoil the white checks.
std::array<double, 3> applyMatrix(const Matrix3d& m, std::array<double, 3> v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

TEST(NodeSpaces, ConversionRecords) {
  EXPECT_FALSE(JWLUTNeedsRebase(0, 0));
  EXPECT_TRUE(JWLUTNeedsRebase(0, 1));
  // A non-zero space index alone doesn't call for a rebase. With linear gamma, rec709 and srgb
  // need none, while the working space with gamma 1 (srgb) does.
  EXPECT_FALSE(JWLUTNeedsRebase(JWNodeColorSpaceIndex("rec709"), 0));
  EXPECT_FALSE(JWLUTNeedsRebase(JWNodeColorSpaceIndex("srgb"), 0));
  EXPECT_TRUE(JWNodeSpaceFor(JWNodeColorSpaceIndex("srgb"), 0).identity);

  for (int i = 0; i < kJWNodeColorSpaceCount; ++i) {
    const JWNodeColorSpaceRow& row = kJWNodeColorSpaces[size_t(i)];
    const JWNodeSpace s = JWNodeSpaceFor(i, 4);
    EXPECT_EQ(s.model, row.model) << row.id;
    // from inverts to.
    const Matrix3d p = JWMatrix3Product(s.from, s.to);
    // Indices 0, 4 and 8 are the diagonal, so the product has to be the identity matrix.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(p[size_t(k)], k % 4 == 0 ? 1.0 : 0.0, 1e-9) << row.id;
    // Every RGB space (Bradford-adapted ones too) and Lab map working white to (1, 1, 1).
    if (row.yW > 0 || row.model == kJWNodeModelLab || i == 0) {
      // Applied to (1, 1, 1), each output is the sum of one matrix row, so every row of the matrix
      // has to sum to 1. The xyz row can't pass this: there working white has X = 0.3127 / 0.329,
      // about 0.9505.
      const auto w = applyMatrix(s.to, {1, 1, 1});
      for (double c : w) EXPECT_NEAR(c, 1.0, 1e-9) << row.id;
    }
  }
  const Matrix3d m709 = workingToXYZ();
  // Compared exactly, without a tolerance: the record has to come out bit for bit like the matrix
  // derived from the primaries.
  EXPECT_EQ(JWNodeSpaceFor(JWNodeColorSpaceIndex("xyz"), 0).to, m709);
  const JWNodeSpace dcdm = JWNodeSpaceFor(JWNodeColorSpaceIndex("dcdm"), 0);
  // One scalar scales the whole matrix. The middle row of m709 sums to 1, so working white gets Y
  // of about 0.9166 in dcdm and 1 in xyz.
  for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(dcdm.to[size_t(k)], m709[size_t(k)] * 0.9165552797403094);
  EXPECT_FALSE(dcdm.identity);

  // Gamma 10 is requested but dropped: Lab records carry transfer 0, and the curve mask selects
  // only the first channel, L.
  const JWNodeSpace lab = JWNodeSpaceFor(JWNodeColorSpaceIndex("lab"), 10);
  EXPECT_EQ(lab.transfer, 0);
  EXPECT_EQ(lab.curveMask, (std::array<float, 3>{1, 0, 0}));
  // The hexcone models keep the requested gamma and mask the third channel, L or V. The identity
  // flag is true although the transfer is 10, so it speaks for the matrices alone and can't be
  // read as "nothing to do".
  for (const char* id : {"hsl", "hsv"}) {
    const JWNodeSpace s = JWNodeSpaceFor(JWNodeColorSpaceIndex(id), 10);
    EXPECT_EQ(s.transfer, 10) << id;
    EXPECT_TRUE(s.identity) << id;
    EXPECT_EQ(s.curveMask, (std::array<float, 3>{0, 0, 1})) << id;
  }
  EXPECT_EQ(JWNodeSpaceFor(JWNodeColorSpaceIndex("rec2020"), 1).curveMask, (std::array<float, 3>{1, 1, 1}));

  // ProPhoto is adapted to D50: working white goes to its own white, D50's XYZ.
  const JWNodeSpace pro = JWNodeSpaceFor(JWNodeColorSpaceIndex("prophoto"), 0);
  EXPECT_FALSE(pro.identity);
  Matrix3d proToXYZ{};
  ASSERT_TRUE(
      JWRGBToXYZFromPrimaries(0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, 0.3457, 0.3585, proToXYZ));
  // In ProPhoto's own RGB, working white is (1, 1, 1), and its matrix then gives X = 0.3457 /
  // 0.3585, about 0.9643. Without adaptation the result would stay at D65's 0.9505.
  const auto white = applyMatrix(proToXYZ, applyMatrix(pro.to, {1, 1, 1}));
  EXPECT_NEAR(white[0], 0.3457 / 0.3585, 1e-9);
  EXPECT_NEAR(white[1], 1.0, 1e-9);

  // Out-of-range indices read as (working, linear).
  const JWNodeSpace out = JWNodeSpaceFor(99, -3);
  EXPECT_TRUE(out.identity);
  EXPECT_EQ(out.transfer, 0);
  EXPECT_EQ(out.model, 0);
  // Together with the call above this covers both ends of both ranges: spaces 99 and -1 against 29
  // rows, gammas -3 and 30 against 18.
  EXPECT_EQ(JWNodeSpaceFor(-1, 30).transfer, 0);
}

TEST(NodeSpaces, UniformsFromARecord) {
  DevelopUniforms u;
  setNodeUniforms(u, JWNodeSpaceFor(JWNodeColorSpaceIndex("hsv"), JWNodeGammaIndex("sony-slog3")));
  EXPECT_EQ(u.uNodeOn, 1.0f);
  EXPECT_EQ(u.uNodeModel, 2.0f);
  EXPECT_EQ(u.uNodeTF, 10.0f);
  EXPECT_EQ(u.uNodeToR.r, 1.0f);
  EXPECT_EQ(u.uNodeFromB.b, 1.0f);
  EXPECT_EQ(u.uNodeCurveMask.b, 1.0f);
  EXPECT_EQ(u.uNodeCurveMask.r, 0.0f);
  // The same uniforms are filled again, so values of the first record must be overwritten: the
  // entry read below was 0 under the identity matrix. It also fixes the layout, since red's share
  // of Y is 0.2126, while a transposed matrix would give green's share of X, about 0.3576.
  setNodeUniforms(u, JWNodeSpaceFor(JWNodeColorSpaceIndex("xyz"), 0));
  EXPECT_NEAR(u.uNodeToG.r, 0.2126f, 1e-4f);
}

TEST(NodeSpaces, BradfordAdaptationTakesWhiteToWhite) {
  // D65 to D50: the published Bradford matrix (Lindbloom's table).
  const Matrix3d d65ToD50 = JWBradfordAdaptation(0.3127, 0.3290, 0.3457, 0.3585);
  const double published[9] = {1.0478112,  0.0228866,  -0.0501270, 0.0295424, 0.9904844,
                               -0.0170491, -0.0092345, 0.0150436,  0.7521316};
  for (int i = 0; i < 9; ++i)
    EXPECT_NEAR(d65ToD50[size_t(i)], published[i], 5e-4) << i; // its whites differ a little
  // The source white's XYZ lands on the destination white's; a white to itself is the identity.
  const double ws[3] = {0.3127 / 0.329, 1.0, (1 - 0.3127 - 0.329) / 0.329};
  // Chromaticity to XYZ at Y = 1: x / y, 1, (1 - x - y) / y. For this white that is about (0.9643,
  // 1, 0.8251).
  const double wd[3] = {0.3457 / 0.3585, 1.0, (1 - 0.3457 - 0.3585) / 0.3585};
  for (int r = 0; r < 3; ++r) {
    const double v = d65ToD50[size_t(r) * 3] * ws[0] + d65ToD50[size_t(r) * 3 + 1] * ws[1] +
                     d65ToD50[size_t(r) * 3 + 2] * ws[2];
    // Far tighter than the comparison with the table, because the whites here come from the same
    // chromaticities as the matrix.
    EXPECT_NEAR(v, wd[r], 1e-9) << r;
  }
  const Matrix3d same = JWBradfordAdaptation(0.3457, 0.3585, 0.3457, 0.3585);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(same[size_t(i)], i % 4 == 0 ? 1.0 : 0.0, 1e-12) << i;
}

} // namespace pm::develop::node_spaces_test
