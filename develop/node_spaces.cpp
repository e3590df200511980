// SPDX-License-Identifier: GPL-3.0-or-later
#include "develop/node_spaces.h"

#include <atomic>
#include <cmath>

namespace pm::develop {

// clang-format off
const std::array<JWNodeColorSpaceRow, kJWNodeColorSpaceCount> kJWNodeColorSpaces = {{
  {"working", "Working (Rec.709 linear)", "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
   "The module's working space: scene-linear, ITU-R BT.709 primaries, D65 (fennic's output and the chain's hand-over)"},
  {"aces-ap0", "ACES (AP0)", "ACES", 0, 0.7347, 0.2653, 0.0, 1.0, 0.0001, -0.077, 0.32168, 0.33767, 0,
   "SMPTE ST 2065-1:2012 (ACES), AP0 primaries and ACES white point"},
  {"aces-ap1", "ACES (AP1)", "ACES", 0, 0.713, 0.293, 0.165, 0.83, 0.128, 0.044, 0.32168, 0.33767, 0,
   "AMPAS S-2014-004 (ACEScg), AP1 primaries; ACES white point of SMPTE ST 2065-1"},
  {"arri-wg3", "ARRI Wide Gamut 3", "ARRI", 0, 0.684, 0.313, 0.221, 0.848, 0.0861, -0.102, 0.3127, 0.329, 0,
   "ARRI, \"ALEXA Log C Curve — Usage in VFX\" (2017): ALEXA Wide Gamut primaries, D65"},
  {"arri-wg4", "ARRI Wide Gamut 4", "ARRI", 0, 0.7347, 0.2653, 0.1424, 0.8576, 0.0991, -0.0308, 0.3127, 0.329, 0,
   "ARRI, \"ARRI LogC4 Logarithmic Color Space — Specification\" (2022): AWG4 primaries, D65"},
  {"bmd-wide-gamut", "Blackmagic Design Wide Gamut Gen 4/5", "Blackmagic Design", 0, 0.7177215, 0.3171181, 0.228041,
   0.861569, 0.1005841, -0.0820452, 0.312717, 0.3290312, 0,
   "Blackmagic Design, \"Blackmagic Generation 5 Color Science\" whitepaper: Blackmagic Wide Gamut primaries and white"},
  {"davinci-wide-gamut", "DaVinci Wide Gamut", "Blackmagic Design", 0, 0.8, 0.313, 0.1682, 0.9877, 0.079, -0.1155, 0.3127,
   0.329, 0,
   "Blackmagic Design, \"DaVinci Resolve 17 — DaVinci Wide Gamut Intermediate\" whitepaper: DWG primaries, D65"},
  {"canon-cinema-gamut", "Canon Cinema Gamut", "Canon", 0, 0.74, 0.27, 0.17, 1.14, 0.08, -0.1, 0.3127, 0.329, 0,
   "Canon, \"Cinema Gamut\" (Canon Log / Cinema Gamut white paper): primaries, D65"},
  {"dji-d-gamut", "DJI D-Gamut", "DJI", 0, 0.71, 0.31, 0.21, 0.88, 0.09, -0.08, 0.3127, 0.329, 0,
   "DJI, \"D-Log and D-Gamut\" white paper: D-Gamut primaries, D65"},
  {"panasonic-v-gamut", "Panasonic V-Gamut", "Panasonic", 0, 0.73, 0.28, 0.165, 0.84, 0.1, -0.03, 0.3127, 0.329, 0,
   "Panasonic, \"V-Log/V-Gamut Reference Manual\" (2014): V-Gamut primaries, D65"},
  {"red-wide-gamut-rgb", "REDWideGamutRGB", "RED", 0, 0.780308, 0.304253, 0.121595, 1.493994, 0.095612, -0.084589, 0.3127,
   0.329, 0, "RED Digital Cinema, \"REDWideGamutRGB and Log3G10\" white paper: primaries, D65"},
  {"sony-s-gamut", "Sony S-Gamut", "Sony", 0, 0.73, 0.28, 0.14, 0.855, 0.1, -0.05, 0.3127, 0.329, 0,
   "Sony, \"S-Gamut / S-Log\" technical summary: S-Gamut primaries, D65"},
  {"sony-s-gamut3", "Sony S-Gamut3", "Sony", 0, 0.73, 0.28, 0.14, 0.855, 0.1, -0.05, 0.3127, 0.329, 0,
   "Sony, \"Technical Summary for S-Gamut3.Cine/S-Log3 and S-Gamut3/S-Log3\": S-Gamut3 primaries, D65"},
  {"sony-s-gamut3-cine", "Sony S-Gamut3.Cine", "Sony", 0, 0.766, 0.275, 0.225, 0.8, 0.089, -0.087, 0.3127, 0.329, 0,
   "Sony, \"Technical Summary for S-Gamut3.Cine/S-Log3 and S-Gamut3/S-Log3\": S-Gamut3.Cine primaries, D65"},
  {"dcdm", "DCDM (X'Y'Z')", "Cinema", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.9165552797403094,
   "SMPTE ST 428-1:2006 (D-Cinema Distribution Master): CIE XYZ, normalising constant 52.37 for a 48 cd/m² white"},
  {"p3-dci", "P3-DCI", "Cinema", 0, 0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.314, 0.351, 0,
   "SMPTE RP 431-2:2011: P3 primaries, DCI white"},
  {"p3-d65", "P3-D65", "Cinema", 0, 0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329, 0,
   "SMPTE EG 432-1:2010: P3 primaries (RP 431-2), D65 white"},
  {"p3-d60", "P3-D60", "Cinema", 0, 0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.32168, 0.33767, 0,
   "P3 primaries of SMPTE RP 431-2 with the ACES white point of SMPTE ST 2065-1 (the ACES \"P3-D60\" output)"},
  {"rec709", "Rec.709", "Video", 0, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329, 0,
   "ITU-R BT.709-6: primaries, D65"},
  {"rec2020", "Rec.2020", "Video", 0, 0.708, 0.292, 0.17, 0.797, 0.131, 0.046, 0.3127, 0.329, 0,
   "ITU-R BT.2020-2: primaries, D65"},
  {"rec2100", "Rec.2100", "Video", 0, 0.708, 0.292, 0.17, 0.797, 0.131, 0.046, 0.3127, 0.329, 0,
   "ITU-R BT.2100-2: the BT.2020 primaries, D65"},
  {"smpte-c", "SMPTE-C", "Video", 0, 0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329, 0,
   "SMPTE RP 145-2004: SMPTE C primaries, D65"},
  {"srgb", "sRGB", "Video", 0, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329, 0,
   "IEC 61966-2-1:1999: sRGB primaries (= BT.709), D65"},
  {"adobe-rgb", "Adobe RGB (1998)", "Photo", 0, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.329, 0,
   "Adobe Systems, \"Adobe RGB (1998) Color Image Encoding\" v2005-05: primaries, D65"},
  {"prophoto", "ProPhoto RGB (ROMM)", "Photo", 0, 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, 0.3457, 0.3585, 0,
   "ISO 22028-2:2013 (ROMM RGB): primaries, D50 white (Bradford from D65)"},
  {"hsl", "HSL", "Models", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
   "Hue / Saturation / Lightness, hexcone model (Joblove & Greenberg 1978) on the working RGB after the node gamma"},
  {"hsv", "HSV", "Models", 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
   "Hue / Saturation / Value, hexcone model (Smith 1978) on the working RGB after the node gamma"},
  {"lab", "Lab (CIE)", "Models", 3, 0, 0, 0, 0, 0, 0, 0, 0, 0,
   "CIE 15:2004 CIELAB, reference white D65 (ε = 216/24389, κ = 24389/27)"},
  {"xyz", "XYZ (CIE)", "Models", 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0,
   "CIE 15:2004 / CIE 1931 XYZ (relative, Y of the D65 white = 1)"},
}};

// Row 0 must stay the linear one, because unknown ids and indices out of range fall back to it.
// The number in each row is the transfer code that JWNodeSpaceFor hands on; it currently equals
// the row's position, but lookups go by position and the code is read from the row.
const std::array<JWNodeGammaRow, kJWNodeGammaCount> kJWNodeGammas = {{
  {"linear", "Linear", "", 0, "No transfer function: the node works on scene-linear values"},
  {"srgb", "sRGB", "Display", 1, "IEC 61966-2-1:1999: the sRGB encoding (linear segment below 0.0031308)"},
  {"rec709", "Rec.709", "Display", 2,
   "ITU-R BT.709-6: the reference OETF (4.5·L below 0.018, 1.099·L^0.45 − 0.099 above)"},
  {"gamma22", "Gamma 2.2", "Display", 3, "Pure power 1/2.2"},
  {"gamma24", "Gamma 2.4", "Display", 4, "Pure power 1/2.4 (ITU-R BT.1886 with a zero black level)"},
  {"gamma26", "Gamma 2.6", "Display", 5, "Pure power 1/2.6 (SMPTE RP 431-2 / ST 428-1 cinema)"},
  {"arri-logc3", "ARRI LogC3", "Log", 6,
   "ARRI, \"ALEXA Log C Curve — Usage in VFX\" (2017), EI 800: cut 0.010591, a 5.555556, b 0.052272, c 0.247190, "
   "d 0.385537, e 5.367655, f 0.092809"},
  {"arri-logc4", "ARRI LogC4", "Log", 7,
   "ARRI, \"ARRI LogC4 Logarithmic Color Space — Specification\" (2022): a = (2^18 − 16)/117.45, "
   "b = (1023 − 95)/1023, c = 95/1023"},
  {"bmd-film-gen5", "Blackmagic Design Film Gen 5", "Log", 8,
   "Blackmagic Design, \"Blackmagic Generation 5 Color Science\" whitepaper: A 0.08692876065491224, "
   "B 0.005494072432257808, C 0.5300133392291939, D 8.283605932402494, E 0.09246575342465753, cut 0.005"},
  {"davinci-intermediate", "DaVinci Intermediate", "Log", 9,
   "Blackmagic Design, \"DaVinci Wide Gamut Intermediate\" whitepaper: A 0.0075, B 7.0, C 0.07329248, "
   "M 10.44426855, cuts 0.00262409 / 0.02740668"},
  {"sony-slog3", "Sony S-Log3", "Log", 10,
   "Sony, \"Technical Summary for S-Gamut3.Cine/S-Log3 and S-Gamut3/S-Log3\": (420 + log10((x + 0.01)/0.19)·261.5)/1023, "
   "linear below 0.01125"},
  {"panasonic-vlog", "Panasonic V-Log", "Log", 11,
   "Panasonic, \"V-Log/V-Gamut Reference Manual\" (2014): cut1 0.01, cut2 0.181, b 0.00873, c 0.241514, d 0.598206"},
  {"red-log3g10", "RED Log3G10", "Log", 12,
   "RED Digital Cinema, \"REDWideGamutRGB and Log3G10\" white paper (v3): a 0.224282, b 155.975327, c 0.01, g 15.1927"},
  {"acescc", "ACEScc", "ACES", 13, "AMPAS S-2014-003 (ACEScc): (log2(x) + 9.72)/17.52, 2^−16 floor"},
  {"acescct", "ACEScct", "ACES", 14,
   "AMPAS S-2016-001 (ACEScct): toe A 10.5402377416545, B 0.0729055341958355 below 0.0078125"},
  {"st2084", "ST 2084 (PQ)", "HDR", 15,
   "SMPTE ST 2084:2014 / ITU-R BT.2100-2 PQ: m1 2610/16384, m2 2523/4096·128, c1 3424/4096, c2 2413/4096·32, "
   "c3 2392/4096·32; working 1.0 = 203 cd/m² (ITU-R BT.2408 reference white)"},
  {"hlg", "HLG", "HDR", 16,
   "ITU-R BT.2100-2 HLG OETF: a 0.17883277, b 0.28466892, c 0.55991073; working 1.0 = the 75 % HLG reference white "
   "of ITU-R BT.2408"},
  {"romm", "Gamma 1.8 (ROMM)", "Display", 17,
   "ISO 22028-2:2013 (ROMM RGB): 16·x below 1/512 (Et = 0.001953), x^(1/1.8) above"},
}};
// clang-format on

namespace node_spaces_detail {

// The row's model number alone does not tell RGB from XYZ, since both are matrix spaces. A
// positive xyzScale marks the XYZ rows, so "dcdm" and "xyz" both report "xyz".
const char* modelText(const JWNodeColorSpaceRow& row) {
  switch (row.model) {
  case kJWNodeModelHSL:
    return "hsl";
  case kJWNodeModelHSV:
    return "hsv";
  case kJWNodeModelLab:
    return "lab";
  default:
    return row.xyzScale > 0 ? "xyz" : "rgb";
  }
}

// These count how often the shared lists are built, not how often they are asked for. Only the
// static initialisers of JWNodeColorSpaces and JWNodeGammas raise them.
std::atomic<int> colorSpaceListBuilds{0};
std::atomic<int> gammaListBuilds{0};

// Bradford cone matrix (rows).
constexpr Matrix3d kBradford = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
// Must match the D65 figures written in the table (0.3127, 0.329); JWNodeSpaceFor compares against
// them to decide whether a space needs white adaptation.
constexpr double kD65x = 0.3127, kD65y = 0.329;

// Gives the Bradford cone values of a white point written as xy chromaticity. y must not be 0, as
// it is the divisor.
std::array<double, 3> coneResponse(double x, double y) {
  // Turns xy into XYZ with Y fixed at 1. For D65 that is X = 0.3127 / 0.329 ≈ 0.9505 and Z =
  // 0.3583 / 0.329 ≈ 1.0891.
  const double w[3] = {x / y, 1.0, (1 - x - y) / y};
  std::array<double, 3> c{};
  for (int r = 0; r < 3; ++r)
    c[r] = kBradford[r * 3] * w[0] + kBradford[r * 3 + 1] * w[1] + kBradford[r * 3 + 2] * w[2];
  return c;
}

// Working linear RGB → XYZ: the Rec.709 primaries with D65.
Matrix3d workingToXYZ() {
  // The primaries below are those of the "rec709" and "srgb" rows, which is why these two come out
  // as the identity in JWNodeSpaceFor.
  Matrix3d m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  JWRGBToXYZFromPrimaries(0.64, 0.33, 0.3, 0.6, 0.15, 0.06, kD65x, kD65y, m);
  return m;
}

} // namespace node_spaces_detail

std::array<const char*, 3> JWNodeChannelNames(int row) {
  // A row out of range is read as row 0, the working space, and so yields R, G, B. The names are
  // string literals, so the returned pointers stay valid for the whole run.
  if (row < 0 || row >= kJWNodeColorSpaceCount) row = 0;
  const JWNodeColorSpaceRow& r = kJWNodeColorSpaces[std::size_t(row)];
  switch (r.model) {
  case kJWNodeModelHSL:
    return {"H", "S", "L"};
  case kJWNodeModelHSV:
    return {"H", "S", "V"};
  case kJWNodeModelLab:
    return {"L", "a", "b"};
  default:
    // Separates XYZ from RGB by the same xyzScale test as modelText, so the "model" and "channels"
    // entries of a listed space agree. Change both together.
    if (r.xyzScale > 0) return {"X", "Y", "Z"};
    return {"R", "G", "B"};
  }
}

// Builds a fresh list in table order. JWNodeColorSpaceInfo finds a position in the table and uses
// it in this list, so a row must not be skipped or moved here.
std::vector<ns::Dict> JWNodeColorSpaceList() {
  std::vector<ns::Dict> out;
  out.reserve(kJWNodeColorSpaces.size());
  for (int i = 0; i < kJWNodeColorSpaceCount; ++i) {
    const JWNodeColorSpaceRow& row = kJWNodeColorSpaces[std::size_t(i)];
    ns::Dict d;
    d.set("id", row.id);
    d.set("name", row.name);
    d.set("group", row.group);
    d.set("reference", row.reference);
    d.set("model", node_spaces_detail::modelText(row));
    std::vector<ns::Any> channels;
    for (const char* c : JWNodeChannelNames(i)) channels.emplace_back(c);
    d.set("channels", ns::Any(std::move(channels)));
    out.push_back(std::move(d));
  }
  return out;
}

// Keeps table order for the same reason as the colour space list: JWNodeGammaInfo indexes the
// result by table position. The transfer code is not included in the dictionaries.
std::vector<ns::Dict> JWNodeGammaList() {
  std::vector<ns::Dict> out;
  out.reserve(kJWNodeGammas.size());
  for (const JWNodeGammaRow& row : kJWNodeGammas) {
    ns::Dict d;
    d.set("id", row.id);
    d.set("name", row.name);
    d.set("group", row.group);
    d.set("reference", row.reference);
    out.push_back(std::move(d));
  }
  return out;
}

// Built on the first call and kept for the rest of the run. The language makes the initialisation
// of a local static run once even when several threads arrive together, so no lock is needed here.
const std::vector<ns::Dict>& JWNodeColorSpaces() {
  static const std::vector<ns::Dict> list = [] {
    node_spaces_detail::colorSpaceListBuilds.fetch_add(1);
    return JWNodeColorSpaceList();
  }();
  return list;
}

const std::vector<ns::Dict>& JWNodeGammas() {
  static const std::vector<ns::Dict> list = [] {
    node_spaces_detail::gammaListBuilds.fetch_add(1);
    return JWNodeGammaList();
  }();
  return list;
}

// Reads 0 before the first use of JWNodeColorSpaces and 1 after it, however many calls follow.
// Calling JWNodeColorSpaceList directly leaves it unchanged.
int JWNodeColorSpacesBuildsForTest() {
  return node_spaces_detail::colorSpaceListBuilds.load();
}

int JWNodeGammasBuildsForTest() {
  return node_spaces_detail::gammaListBuilds.load();
}

// An unknown id gives an empty dictionary, unlike JWNodeColorSpaceIndex, which answers with the
// working space. Use this one to tell whether an id exists.
ns::Dict JWNodeColorSpaceInfo(std::string_view id) {
  const std::vector<ns::Dict>& list = JWNodeColorSpaces();
  for (std::size_t i = 0; i < kJWNodeColorSpaces.size(); ++i)
    if (id == kJWNodeColorSpaces[i].id) return list[i];
  return {};
}

ns::Dict JWNodeGammaInfo(std::string_view id) {
  const std::vector<ns::Dict>& list = JWNodeGammas();
  for (std::size_t i = 0; i < kJWNodeGammas.size(); ++i)
    if (id == kJWNodeGammas[i].id) return list[i];
  return {};
}

// The comparison is exact, including case: "srgb" is found, "sRGB" is not. A result of 0 means
// either "working" or an id that is not in the table.
int JWNodeColorSpaceIndex(std::string_view id) {
  for (std::size_t i = 0; i < kJWNodeColorSpaces.size(); ++i)
    if (id == kJWNodeColorSpaces[i].id) return int(i);
  return 0;
}

// As with the colour spaces, 0 stands both for "linear" and for an id that was not found, so an
// unknown gamma behaves as no transfer function.
int JWNodeGammaIndex(std::string_view id) {
  for (std::size_t i = 0; i < kJWNodeGammas.size(); ++i)
    if (id == kJWNodeGammas[i].id) return int(i);
  return 0;
}

// Only ids are recognised, not display names: "rec709" comes back unchanged, while "Rec.709"
// becomes "working".
std::string JWNodeColorSpaceCanonicalId(std::string_view text) {
  return kJWNodeColorSpaces[std::size_t(JWNodeColorSpaceIndex(text))].id;
}

// Returns the XYZ matrix that carries the white (xs, ys) to the white (xd, yd). Swapping the two
// pairs gives the reverse adaptation.
Matrix3d JWBradfordAdaptation(double xs, double ys, double xd, double yd) {
  namespace d = node_spaces_detail;
  const std::array<double, 3> cs = d::coneResponse(xs, ys), cd = d::coneResponse(xd, yd);
  // Each cone is scaled by destination over source, so equal whites give factors of 1 and the
  // result is the identity apart from rounding.
  const Matrix3d scale = {cd[0] / cs[0], 0, 0, 0, cd[1] / cs[1], 0, 0, 0, cd[2] / cs[2]};
  Matrix3d bradfordInverse = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (!JWMatrix3Inverse(d::kBradford, bradfordInverse)) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Read from right to left: XYZ to cone values, scale them, then back to XYZ.
  return JWMatrix3Product(bradfordInverse, JWMatrix3Product(scale, d::kBradford));
}

// Works out how a node leaves and re-enters the working space: `to` takes working linear RGB to
// the node's space and `from` is its inverse. The row's fields pick one of three matrix sources:
// the Lab model, a positive xyzScale, or primaries with a white. Rows with none of these, such as
// "working", "hsl" and "hsv", take no matrix from the table.
JWNodeSpace JWNodeSpaceFor(int spaceIndex, int transferIndex) {
  namespace d = node_spaces_detail;
  if (spaceIndex < 0 || spaceIndex >= kJWNodeColorSpaceCount) spaceIndex = 0;
  if (transferIndex < 0 || transferIndex >= kJWNodeGammaCount) transferIndex = 0;
  const JWNodeColorSpaceRow& p = kJWNodeColorSpaces[std::size_t(spaceIndex)];
  JWNodeSpace s;
  s.model = p.model;
  // Lab ignores the chosen gamma and uses code 0, whatever transferIndex says.
  s.transfer = p.model == kJWNodeModelLab ? 0 : kJWNodeGammas[std::size_t(transferIndex)].code;
  const Matrix3d m709 = d::workingToXYZ();
  if (p.model == kJWNodeModelLab) {
    // XYZ over the white's X, Y, Z: D65 white becomes (1, 1, 1).
    for (int r = 0; r < 3; ++r) {
      // A row's sum is what working white (1, 1, 1) maps to, so the three sums are the white's X,
      // Y and Z, about 0.9505, 1 and 1.0891. Dividing each row by its own sum brings white to 1 in
      // all three channels.
      const double sum = m709[r * 3] + m709[r * 3 + 1] + m709[r * 3 + 2];
      for (int c = 0; c < 3; ++c) s.to[r * 3 + c] = m709[r * 3 + c] / sum;
    }
    s.identity = false;
    // Selects the first channel, which JWNodeChannelNames calls L, and leaves a and b out.
    s.curveMask = {1, 0, 0};
  } else if (p.xyzScale > 0) {
    // One factor scales all nine elements, so white's Y equals xyzScale: 1 for "xyz" and about
    // 0.9166 for "dcdm", which is 48 / 52.37. The white itself is not adapted.
    for (int i = 0; i < 9; ++i) s.to[i] = m709[i] * p.xyzScale;
    s.identity = false;
  } else if (p.yW > 0) {
    Matrix3d rgbToXYZ, xyzToRGB;
    // Both steps must succeed. If the primaries give no usable matrix, `to` is not assigned here
    // and the space is not built from a half-finished result.
    if (JWRGBToXYZFromPrimaries(p.xR, p.yR, p.xG, p.yG, p.xB, p.yB, p.xW, p.yW, rgbToXYZ) &&
        JWMatrix3Inverse(rgbToXYZ, xyzToRGB)) {
      Matrix3d adapt = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      // Spaces with the working white skip the adaptation, which would only add rounding error.
      // "p3-d65" skips it, while "p3-d60", with its white at 0.32168, 0.33767, goes through it.
      if (std::fabs(p.xW - d::kD65x) >= 1e-9 || std::fabs(p.yW - d::kD65y) >= 1e-9)
        adapt = JWBradfordAdaptation(d::kD65x, d::kD65y, p.xW, p.yW);
      // From right to left: working RGB to XYZ, adaptation to the space's white, then XYZ to the
      // space's RGB. The order matters, as matrix products do not commute. With it, working white
      // (1, 1, 1) stays (1, 1, 1) in the node's space.
      s.to = JWMatrix3Product(xyzToRGB, JWMatrix3Product(adapt, m709));
      const Matrix3d id = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      // Assumes identity and drops it at the first element more than 1e-9 off. The tolerance is
      // needed because an inverse multiplied by its own matrix rarely gives exact ones and zeros.
      s.identity = true;
      for (int i = 0; i < 9; ++i)
        if (std::fabs(s.to[i] - id[i]) > 1e-9) s.identity = false;
    }
  }
  // Selects the third channel, L for HSL and V for HSV, so hue and saturation are left out.
  if (p.model == kJWNodeModelHSL || p.model == kJWNodeModelHSV) s.curveMask = {0, 0, 1};
  // `from` is computed only for a real conversion; the identity case receives its pair of matrices
  // at the end.
  if (!s.identity && !JWMatrix3Inverse(s.to, s.from)) {
    // No usable inverse: no conversion at all.
    s.identity = true;
    s.to = s.from = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  }
  // Replaces a nearly identical matrix with the exact one, so the remaining rounding error does
  // not reach the pixels, and sets `from`, which the step above skipped.
  if (s.identity) s.to = s.from = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  return s;
}

// True only when all three parts do nothing. "srgb" with "linear" qualifies because its primaries
// are the working ones; "srgb" with the "srgb" gamma does not. HSL and HSV fail on the model even
// though their matrix is the identity.
bool JWNodeSpaceIsWorkingLinear(int spaceIndex, int transferIndex) {
  const JWNodeSpace s = JWNodeSpaceFor(spaceIndex, transferIndex);
  return s.model == kJWNodeModelMatrix && s.identity && s.transfer == 0;
}

bool JWLUTNeedsRebase(int spaceIndex, int transferIndex) {
  return !JWNodeSpaceIsWorkingLinear(spaceIndex, transferIndex);
}

// Copies a space from JWNodeSpaceFor into the uniforms and switches the node on. It never switches
// it off, so the caller decides whether a node that changes nothing should get here.
void setNodeUniforms(DevelopUniforms& u, const JWNodeSpace& space) {
  // The matrices are row-major, so row r starts at element r * 3. Each uniform holds the three
  // weights of one output channel, narrowed from double to float.
  auto row = [](const Matrix3d& m, int r) {
    return Vec3f(float(m[r * 3]), float(m[r * 3 + 1]), float(m[r * 3 + 2]));
  };
  u.uNodeOn = 1.0f;
  // The model and transfer codes travel as floats; such small whole numbers are represented
  // exactly, so no code is altered on the way.
  u.uNodeModel = float(space.model);
  u.uNodeTF = float(space.transfer);
  u.uNodeToR = row(space.to, 0);
  u.uNodeToG = row(space.to, 1);
  u.uNodeToB = row(space.to, 2);
  u.uNodeFromR = row(space.from, 0);
  u.uNodeFromG = row(space.from, 1);
  u.uNodeFromB = row(space.from, 2);
  u.uNodeCurveMask = {space.curveMask[0], space.curveMask[1], space.curveMask[2]};
}

} // namespace pm::develop
