// SPDX-License-Identifier: GPL-3.0-or-later
// The one 3x3 inverse and product in doubles (row-major), shared by the RAW engine's colour maths
// and the develop's colour code. Callers differ only in how small a determinant they refuse, so
// the limit is an argument.
#pragma once

#include <array>

namespace pm::matrix3 {

using Matrix = std::array<double, 9>;

// Inverts m by the adjugate over the determinant (expanded along the first row) into out.
// Fails, leaving out untouched, when the determinant is not finite or its magnitude is below
// `failBelow`. A caller that also refuses a determinant exactly at its limit L passes
// std::nextafter(L, inf).
bool invert(const Matrix& m, Matrix& out, double failBelow);

// a × b, the plain row-by-column product.
Matrix multiply(const Matrix& a, const Matrix& b);

} // namespace pm::matrix3
