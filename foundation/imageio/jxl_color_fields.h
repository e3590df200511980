// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the enumerations of a libjxl colour encoding without trusting their stored values.
#pragma once

#include <jxl/color_encoding.h>

#include <cstring>
#include <type_traits>

namespace vxlib::imageio {

// libjxl 0.7 fills only the fields that apply to the encoding (no primaries for grey or XYB, for
// example) and a damaged stream can leave a value no enumerator has. Loading such a field as its
// enumeration is undefined, so its bytes are read as the underlying integer and compared with
// the enumerator's value.
template <typename Enum> bool jxlFieldIs(const Enum& field, Enum expected) {
  static_assert(std::is_enum_v<Enum>);
  std::underlying_type_t<Enum> stored;
  std::memcpy(&stored, &field, sizeof stored);
  return stored == static_cast<std::underlying_type_t<Enum>>(expected);
}

// A colour encoding record with every field zero, ready for libjxl to fill.
inline JxlColorEncoding blankJxlColorEncoding() {
  JxlColorEncoding encoding;
  std::memset(&encoding, 0, sizeof encoding);
  return encoding;
}

} // namespace vxlib::imageio
