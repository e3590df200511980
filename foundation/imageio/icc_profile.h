// SPDX-License-Identifier: GPL-3.0-or-later
// ICC profile reading over bytes held in memory: the description, tag lookup and XYZ tags.
// Every problem is an absent result; nothing reads past the end of the bytes. Stateless and
// callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pm::model {

// Tag table entries the description search looks at: real profiles hold a few dozen.
inline constexpr uint32_t kMaxIccDescriptionTags = 4096;
// Tag table entries every other tag search looks at.
inline constexpr uint32_t kMaxIccTagSearch = 512;
// "mluc" records looked at when choosing the description's language.
inline constexpr uint32_t kMaxIccMlucRecords = 256;

// The profile's description ("desc" tag of type "desc" or "mluc", English preferred), cleaned;
// absent when the bytes are no profile or hold no usable description.
std::optional<std::string> readIccDescription(std::string_view profile);

// The text without NUL bytes and white space at both ends; absent when nothing is left.
std::optional<std::string> cleanProfileText(std::string_view text);

// The tag's offset and size within the profile, or (0, 0) when it is missing or runs past the end.
std::pair<uint32_t, uint32_t> iccTagLocation(std::string_view profile, std::string_view signature);

// X, Y and Z of an "XYZ " tag (s15Fixed16 numbers); false when the tag cannot be read.
bool readIccXYZTag(std::string_view profile, std::string_view signature, double& x, double& y, double& z);

} // namespace pm::model

namespace vxlib::imageio {

// Largest embedded ICC profile accepted (64 MiB less one byte): far beyond any real profile,
// small enough to allocate.
inline constexpr size_t kMaxIccBytes = 67108863;

// The profile's description as readIccDescription reads it; empty when it has none.
std::string iccProfileDescription(std::string_view profile);

} // namespace vxlib::imageio
