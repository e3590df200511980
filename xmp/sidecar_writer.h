// SPDX-License-Identifier: GPL-3.0-or-later
// The new-sidecar writer: the fixed template, property lines, number and date forms, and the
// colour-label names shared with the browser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::xmp {

struct XMPMetadata;

// The writer's working record: lines of the form name="value" (value already escaped) and
// where to note the first number that does not fit (null: not collected).
struct PropertyLines {
  std::vector<std::string> lines;
  std::string* error = nullptr;
};

// The ordered property lines of a record: kq:AssetID, the XMP basics, the develop block.
std::vector<std::string> sidecarPropertyLines(const XMPMetadata& metadata, std::string* error = nullptr);
// The complete sidecar text with the lines as attributes of its one rdf:Description.
std::string fillSidecarTemplate(const std::vector<std::string>& lines);
std::string newSidecarText(const XMPMetadata& metadata);

void addProperty(PropertyLines& lines, std::string_view name, std::string_view value);
// The value escaped for an attribute (every text value a writer takes from a record).
void addEscapedText(PropertyLines& lines, std::string_view name, std::string_view text);
void addOptionalInteger(PropertyLines& lines, std::string_view name, std::optional<int32_t> value);
// Whole values as integers, others with two decimals; out-of-range and non-finite values
// are written clamped (or as "nan"/"inf") and noted as a number error.
void addNumber(PropertyLines& lines, std::string_view name, double value);
// Rounded half away from zero and clamped; NaN and infinities give "0" and a number error.
void addRoundedInteger(PropertyLines& lines, std::string_view name, double value);
void noteIntegerOverflow(PropertyLines& lines, std::string_view name);

// printf("%.*f") without the locale; "nan", "inf", "-inf"; negative decimals mean 6.
std::string fixedText(double value, int decimals);
// "2023-11-14T22:13:21.000Z" for seconds since 1970, UTC, milliseconds rounded.
std::string xmpDateText(double secondsSince1970);

// Colour labels 0..4: "Red", "Yellow", "Green", "Blue", "Purple" ("violet" also read).
std::optional<int32_t> labelIndexOf(const std::optional<std::string>& label);
std::string labelName(int32_t index);

} // namespace pm::xmp
