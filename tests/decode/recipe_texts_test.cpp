// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the render recipe's colour texts: the working text of edited and unedited pictures,
// RAW files, vector documents and preview-only RAWs, and the assigned transfer.
#include "decode/recipe_texts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

namespace {

// The colour-space table's output column by id, and an HDR kind per file name, standing in for
// the table and the file classification.
pm::decode::detail::RecipeColourServices fakeColourServices() {
  static const std::map<std::string, std::string> outputs = {
      {"p3", "p3-d65"}, {"hdr", "hdr"}, {"p3-assign", "p3-d65"}, {"adobergb-assign", "adobe-rgb"},
      {"pq", "hdr"},    {"hlg", "hdr"}};
  static const std::map<std::string, int> kinds = {
      {"/p/hdr.avif", 1}, {"/p/gain.jpg", 2}, {"/p/wide.png", 3}};
  auto kindOf = [](std::string_view path) {
    auto it = kinds.find(std::string(path));
    return it == kinds.end() ? 0 : it->second;
  };
  pm::decode::detail::RecipeColourServices services;
  services.outputSpaceFor = [kindOf](std::string_view path, std::string_view colourSpace) {
    std::string id(colourSpace);
    if (id.empty()) {
      const int kind = kindOf(path);
      id = kind == 1 || kind == 2 ? "hdr" : kind == 3 ? "p3" : "";
    }
    for (char& c : id) c = char(std::tolower(static_cast<unsigned char>(c)));
    auto it = outputs.find(id);
    return it == outputs.end() ? std::string("srgb") : it->second;
  };
  services.sourceVariantOf = [kindOf](std::string_view path) -> std::optional<std::string> {
    static const char* names[] = {nullptr, "hdr", "gain", "wide"};
    const int kind = kindOf(path);
    if (kind == 0) return std::nullopt;
    return std::string("src=") + names[kind] + "|s2";
  };
  return services;
}

// One row of a working-text table.
struct WorkingCase {
  const char* path;
  bool adjustments;
  bool profile;
  const char* colourSpace;
  bool layered;
  std::optional<std::string> expected;
};

template <class WorkingText, size_t N>
void expectWorkingTexts(WorkingText workingText, const WorkingCase (&cases)[N]) {
  for (const WorkingCase& c : cases) {
    EXPECT_EQ(workingText(c.path, c.adjustments, c.profile, c.colourSpace, c.layered), c.expected)
        << c.path << " adjustments " << c.adjustments << " profile " << c.profile << " colour space \""
        << c.colourSpace << "\" layered " << c.layered;
  }
}

TEST(RecipeTexts, WorkingTextTable) {
  const auto services = fakeColourServices();
  const WorkingCase cases[] = {
      // Edited pictures that are not RAW.
      {"/p/a.jpg", true, false, "", false, "prophoto>srgb|w2"},
      {"/p/a.jpg", true, false, "PQ", false, "prophoto>hdr|w2|hc64|pq@a1"},
      {"/p/a.jpg", true, false, "p3-assign", true, "prophoto>p3-d65|w2|L2|p3-assign@a1"},
      {"/p/a.jpg", true, false, "P3", false, "prophoto>p3-d65|w2"},
      {"/p/a.jpg", true, false, "hlg", true, "prophoto>hdr|w2|L2|hc64|hlg@a1"},
      {"/p/a.jpg", true, false, "AdobeRGB-Assign", false, "prophoto>adobe-rgb|w2|adobergb-assign@a1"},
      {"/p/a.jpg", true, false, "standard", false, "prophoto>srgb|w2"},
      {"/p/gain.jpg", true, false, "", false, "prophoto>hdr|w2|hc64"}, // the file's kind picks "hdr"
      {"/p/wide.png", true, false, "", true, "prophoto>p3-d65|w2|L2"},
      {"/p/a.jpg", true, true, "PQ", true, "icc|w2"},
      {"/p/doc.pdf", true, false, "", false, "prophoto>srgb|w2"},
      // Unedited pictures: the source variant of their HDR kind.
      {"/p/a.jpg", false, false, "pq", false, std::nullopt},
      {"/p/hdr.avif", false, false, "", false, "src=hdr|s2"},
      {"/p/gain.jpg", false, true, "", true, "src=gain|s2"},
      {"/p/wide.png", false, false, "", false, "src=wide|s2"},
      {"/p/doc.pdf", false, false, "", false, std::nullopt},
      {"/p/logo.svg", false, false, "hdr", false, std::nullopt},
      // RAW files: the colour space alone; adjustments play no part.
      {"/p/a.CR3", false, false, "", false, std::nullopt},
      {"/p/a.cr3", true, false, "", false, std::nullopt},
      {"/p/a.nef", true, false, "", true, "L2"},
      {"/p/a.nef", false, false, "hdr", false, "out=hdr|o2|hc64"},
      {"/p/a.nef", false, false, "pq", true, "out=hdr|o2|hc64|L2"},
      {"/p/a.arw", true, false, "adobergb-assign", false, "out=adobe-rgb|o1"},
      {"/p/a.arw", true, false, "adobergb-assign", true, "out=adobe-rgb|o1|L2"},
      {"/p/a.dng", false, false, "P3", false, "out=p3-d65|o1"},
      {"/p/a.dng", true, true, "hdr", true, std::nullopt},
      // A preview-only RAW shows its embedded preview: no value whatever else is set.
      {"/p/a.x3f", true, false, "hdr", true, std::nullopt},
      {"/p/a.X3F", false, false, "", false, std::nullopt},
  };
  expectWorkingTexts(
      [&](const char* path, bool adjustments, bool profile, const char* space, bool layered) {
        return pm::decode::detail::recipeWorkingTextWith(services, path, adjustments, profile, space,
                                                         layered);
      },
      cases);
}

// The same rules over the program's colour-space table (the files here are all of HDR kind 0).
TEST(RecipeTexts, WorkingTextOverTheColourSpaceTable) {
  const WorkingCase cases[] = {
      {"/p/a.jpg", true, false, "", false, "prophoto>srgb|w2"},
      {"/p/a.jpg", true, false, "PQ", false, "prophoto>hdr|w2|hc64|pq@a1"},
      {"/p/a.jpg", true, false, "p3-assign", true, "prophoto>p3-d65|w2|L2|p3-assign@a1"},
      {"/p/a.jpg", true, false, "P3", false, "prophoto>p3-d65|w2"},
      {"/p/a.jpg", true, false, "unknown", false, "prophoto>srgb|w2"},
      {"/p/a.jpg", true, true, "hlg", false, "icc|w2"},
      {"/p/a.jpg", false, false, "", false, std::nullopt},
      {"/p/doc.pdf", false, false, "", false, std::nullopt},
      {"/p/a.cr2", false, false, "", false, std::nullopt},
      {"/p/a.cr2", false, false, "", true, "L2"},
      {"/p/a.cr2", false, false, "HDR", false, "out=hdr|o2|hc64"},
      {"/p/a.cr2", true, false, "adobergb-assign", false, "out=adobe-rgb|o1"},
      {"/p/a.cr2", true, false, "adobergb-assign", true, "out=adobe-rgb|o1|L2"},
      {"/p/a.cr2", true, true, "hdr", true, std::nullopt},
      {"/p/a.x3f", true, false, "hdr", true, std::nullopt},
  };
  expectWorkingTexts(pm::decode::recipeWorkingText, cases);
}

TEST(RecipeTexts, AssignedTransfer) {
  const struct {
    const char* colourSpace;
    std::optional<std::string> expected;
  } cases[] = {
      {"pq", "pq"},
      {"PQ", "pq"},
      {"HlG", "hlg"},
      {"P3-Assign", "p3-assign"},
      {"AdobeRGB-ASSIGN", "adobergb-assign"},
      {"adobergb-assign", "adobergb-assign"},
      {"", std::nullopt},
      {"standard", std::nullopt},
      {"p3", std::nullopt},
      {"hdr", std::nullopt},
      {" pq", std::nullopt},
      {"pq ", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pm::decode::assignedTransferOf(c.colourSpace), c.expected) << c.colourSpace;
}

} // namespace
