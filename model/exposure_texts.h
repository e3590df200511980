// SPDX-License-Identifier: GPL-3.0-or-later
// Exposure times and lens names as the browser shows them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pm::model {

// The exposure time in seconds as photographers write it, without a unit: "1/250", "0.4", "2.5",
// "30". Empty for zero, negative and non-finite times, and for times too short to write.
std::optional<std::string> exposureTimeText(double seconds);
// exposureTimeText followed by "s"; empty when that is empty.
std::optional<std::string> exposureTimeTextWithUnit(double seconds);
// "1/" and the denominator as a whole number; empty when the denominator has no 64-bit value.
std::string reciprocalText(double denominator);

// The lens name worth showing: empty for no text or a placeholder, else cleanLensText.
std::optional<std::string> lensText(const std::optional<std::string>& text);
// Trimmed lens name, or empty for placeholders ("unknown", "n/a", "----", "0 mm f/0", ...).
std::optional<std::string> cleanLensText(std::string_view text);
// "0mm", "0.0 mm f/0.0" and the like: what converters write when no lens reported itself.
bool isZeroLensText(std::string_view text);

} // namespace pm::model
