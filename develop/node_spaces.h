// SPDX-License-Identifier: GPL-3.0-or-later
// The colour spaces and transfer functions ("gammas") a develop node can work in: the two
// constant tables, their description dictionaries (fresh lists, and one kept list each), id
// lookups, and the conversion record from which the node uniforms are loaded.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "develop/colour_math.h"
#include "develop/develop_effect_inputs.h"
#include "foundation/compat/ns_any.h"

namespace pm::develop {

// How a node's three channels are formed.
enum JWNodeModel : int32_t {
  kJWNodeModelMatrix = 0,
  kJWNodeModelHSL = 1,
  kJWNodeModelHSV = 2,
  kJWNodeModelLab = 3
};

// A transfer-function code: the row index of kJWNodeGammas, 0..17.
using JWNodeTransfer = int32_t;

struct JWNodeColorSpaceRow {
  const char* id;
  const char* name;
  const char* group;
  int32_t model;
  double xR, yR, xG, yG, xB, yB, xW, yW; // all 0 where the row has no primaries
  double xyzScale;                       // above 0: an XYZ encoding with this factor
  const char* reference;
};

struct JWNodeGammaRow {
  const char* id;
  const char* name;
  const char* group;
  JWNodeTransfer code;
  const char* reference;
};

inline constexpr int kJWNodeColorSpaceCount = 29;
inline constexpr int kJWNodeGammaCount = 18;
extern const std::array<JWNodeColorSpaceRow, kJWNodeColorSpaceCount> kJWNodeColorSpaces;
extern const std::array<JWNodeGammaRow, kJWNodeGammaCount> kJWNodeGammas;

// Fresh, caller-owned lists of description dictionaries, in table order.
std::vector<ns::Dict> JWNodeColorSpaceList();
std::vector<ns::Dict> JWNodeGammaList();

// The same lists built once per process (on first use) and kept; nobody changes them.
const std::vector<ns::Dict>& JWNodeColorSpaces();
const std::vector<ns::Dict>& JWNodeGammas();
// A copy of the entry whose id equals the text byte for byte; empty when none does.
ns::Dict JWNodeColorSpaceInfo(std::string_view id);
ns::Dict JWNodeGammaInfo(std::string_view id);
// The text itself when it is a known colour-space id, else "working".
std::string JWNodeColorSpaceCanonicalId(std::string_view text);
// How many times each kept list was built (once per process); for tests.
int JWNodeColorSpacesBuildsForTest();
int JWNodeGammasBuildsForTest();

// Row index of an id (exact match), 0 for an empty or unknown id.
int JWNodeColorSpaceIndex(std::string_view id);
int JWNodeGammaIndex(std::string_view id);
// The one-letter channel names of a colour-space row (row 0 for an index out of range).
std::array<const char*, 3> JWNodeChannelNames(int row);

// The conversion record of a (colour space, transfer function) pair.
struct JWNodeSpace {
  int32_t model = kJWNodeModelMatrix;
  JWNodeTransfer transfer = 0;
  Matrix3d to = {1, 0, 0, 0, 1, 0, 0, 0, 1};   // working linear RGB → the space's linear channels
  Matrix3d from = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // the inverse
  bool identity = true;                        // no matrix is applied
  std::array<float, 3> curveMask = {1, 1, 1};  // the channels a tone curve acts on
};

// The Bradford chromatic adaptation taking XYZ under the source white (xs, ys) to XYZ under the
// destination white (xd, yd), whites as chromaticities with Y = 1.
Matrix3d JWBradfordAdaptation(double xs, double ys, double xd, double yd);

// Indices outside the tables read as 0 (working, linear).
JWNodeSpace JWNodeSpaceFor(int spaceIndex, int transferIndex);
// The pair is the working space itself (matrix model, no matrix, linear).
bool JWNodeSpaceIsWorkingLinear(int spaceIndex, int transferIndex);
bool JWLUTNeedsRebase(int spaceIndex, int transferIndex);

// Loads the node uniforms from a record and turns the node on.
void setNodeUniforms(DevelopUniforms& u, const JWNodeSpace& space);

} // namespace pm::develop
