// SPDX-License-Identifier: GPL-3.0-or-later
// The colour texts of the thumbnail cache's render recipe: `working` (how a preview's colour
// pipeline ran: working and output space, HDR ceiling, layers, assigned transfer, or the source
// variant of an unedited HDR or wide-gamut picture) and `assignedTransfer`.
//
// The cache tells wide-gamut and HDR previews apart by ">p3-d65|", ">hdr|" or ">adobe-rgb|"
// inside `working`, or "out=" or "src=" at its start. Stateless; any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pm::decode {

// The recipe's `working` text for a photo, or none (the member stays absent):
//   path            the photo;
//   hasAdjustments  the recipe differs from the neutral develop;
//   hasProfile      the recipe's camera-profile member is set;
//   colourSpace     the sidecar's crs:JWColorSpace, empty when it has none;
//   layered         the develop chain has enabled layers after the first.
std::optional<std::string> recipeWorkingText(std::string_view path, bool hasAdjustments, bool hasProfile,
                                             std::string_view colourSpace, bool layered);

// The recipe's `assignedTransfer`: the colour space lower-cased (ASCII) when it is exactly "pq",
// "hlg", "p3-assign" or "adobergb-assign"; none otherwise.
std::optional<std::string> assignedTransferOf(std::string_view colourSpace);

namespace detail {

// What recipeWorkingText asks of the colour-space table and of the file's HDR kind.
struct RecipeColourServices {
  // The output space id of the colour space that applies to the file (sourceSpaceFor, then the
  // table's outputSpace column): "srgb", "p3-d65", "adobe-rgb" or "hdr".
  std::function<std::string(std::string_view path, std::string_view colourSpace)> outputSpaceFor;
  // sourceVariantText of the file; asked only for unedited pictures that are neither RAW nor
  // vector documents.
  std::function<std::optional<std::string>(std::string_view path)> sourceVariantOf;
};

// recipeWorkingText over the given services.
std::optional<std::string> recipeWorkingTextWith(const RecipeColourServices& services, std::string_view path,
                                                 bool hasAdjustments, bool hasProfile,
                                                 std::string_view colourSpace, bool layered);

} // namespace detail

} // namespace pm::decode
