// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/exposure_texts.h"

namespace pm::model {
std::optional<std::string> exposureTimeText(double) { return std::nullopt; }
std::optional<std::string> exposureTimeTextWithUnit(double) { return std::nullopt; }
std::string reciprocalText(double) { return {}; }
std::optional<std::string> lensText(const std::optional<std::string>&) { return std::nullopt; }
std::optional<std::string> cleanLensText(std::string_view) { return std::nullopt; }
bool isZeroLensText(std::string_view) { return false; }
} // namespace pm::model
