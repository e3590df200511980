// SPDX-License-Identifier: GPL-3.0-or-later
// The render recipe's colour texts: `working` and `assignedTransfer`.
#include "decode/recipe_texts.h"

#include "decode/develop_map.h"
#include "decode/output_color_spaces.h"
#include "decode/raw_develop_request.h"
#include "decode/source_variant.h"

#include "foundation/compat/ns_strings.h"
#include "foundation/filetypes.h"

namespace pm::decode {

std::optional<std::string> assignedTransferOf(std::string_view colourSpace) {
  // The spaces whose codes are assigned rather than converted: the same names the render arguments
  // read an ordinary image's codes by.
  if (JWColorSpaceCodeFromName(colourSpace) == 0) return std::nullopt;
  return pm::text::asciiLowercase(colourSpace);
}

std::optional<std::string> detail::recipeWorkingTextWith(const RecipeColourServices& services,
                                                         std::string_view path, bool hasAdjustments,
                                                         bool hasProfile, std::string_view colourSpace,
                                                         bool layered) {
  // A preview-only RAW is no RAW file to the engines, but shows only its embedded preview: no
  // colour pipeline of ours ran, whatever the recipe says.
  if (pm::filetypes::isPreviewOnlyRaw(path)) return std::nullopt;
  if (!pm::filetypes::isRawFile(path)) {
    if (!hasAdjustments) {
      if (pm::filetypes::isVectorDocument(path)) return std::nullopt;
      return services.sourceVariantOf(path);
    }
    if (hasProfile) return std::string("icc|w2");
    const std::string output = services.outputSpaceFor(path, colourSpace);
    std::string text = "prophoto>" + output + "|w2";
    if (layered) text += "|L2";
    if (output == "hdr") text += "|hc64";
    if (const auto transfer = assignedTransferOf(colourSpace)) text += "|" + *transfer + "@a1";
    return text;
  }
  // A RAW file: the sidecar's colour space alone picks the output; adjustments play no part.
  if (hasProfile) return std::nullopt;
  const std::string output = services.outputSpaceFor(path, colourSpace);
  std::string text;
  if (output == "hdr")
    text = "out=hdr|o2|hc64";
  else if (output != "srgb")
    text = "out=" + output + "|o1";
  if (layered) text += text.empty() ? "L2" : "|L2";
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> recipeWorkingText(std::string_view path, bool hasAdjustments, bool hasProfile,
                                             std::string_view colourSpace, bool layered) {
  static const detail::RecipeColourServices services{
      [](std::string_view file, std::string_view space) {
        const std::optional<std::string> source = sourceSpaceFor(file, space);
        return std::string(colorSpaceAt(colorSpaceIndexOf(source.value_or(std::string()))).outputSpace);
      },
      [](std::string_view file) { return sourceVariantText(file); }};
  return detail::recipeWorkingTextWith(services, path, hasAdjustments, hasProfile, colourSpace, layered);
}

} // namespace pm::decode
