// SPDX-License-Identifier: GPL-3.0-or-later
// The checks one fuzz input goes through, shared by the libFuzzer target and the fixed-seed
// mutation test: the lens XML reader must walk any bytes to their end, one step forward at a time,
// and the lens-database reading and name matching built on it must never crash.
#pragma once

#include "raw/lens_database.h"
#include "raw/lens_matching.h"
#include "raw/lens_xml.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace pm::raw::fuzz {

// Fails loudly: a fuzz finding must stop the run where a sanitizer would.
inline void requireLens(bool condition) {
  if (!condition) std::abort();
}

inline bool isTagSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline void checkLensXml(std::string_view data) {
  // The caller's loop of the reader: every call moves forward, so the walk ends within n steps.
  size_t cursor = 0, steps = 0;
  JWLensXmlTag tag;
  while (cursor < data.size()) {
    const size_t before = cursor;
    if (data[cursor] == '<') {
      if (JWLensXmlReadTag(data, cursor, tag)) {
        for (char c : tag.name) requireLens(!isTagSpace(c) && c != '>' && c != '/');
        for (const auto& [name, value] : tag.attributes) {
          requireLens(!name.empty());
          (void)JWLensXmlFloat(value, 0);
        }
      }
    } else {
      const std::string text = JWLensXmlReadText(data, cursor);
      requireLens(text.find('<') == std::string::npos ||
                  data.substr(before, cursor - before).find('&') != std::string::npos);
      requireLens(cursor == data.size() || data[cursor] == '<');
    }
    requireLens(cursor > before && cursor <= data.size());
    requireLens(++steps <= data.size());
  }

  // Decoding only ever shortens, and a text without "&" comes back unchanged.
  const std::string decoded = JWLensXmlDecodeEntities(data);
  requireLens(decoded.size() <= data.size());
  if (data.find('&') == std::string_view::npos) requireLens(decoded == data);

  // The database reading keeps only entries with a plain model.
  JWLensDatabase db;
  JWLensDBParse(data, db);
  for (const auto& lens : db.lenses) requireLens(!lens.model.empty());
  for (const auto& camera : db.cameras) requireLens(!camera.model.empty());

  // Matching over what was read: scores stay within 0..1, lookups never crash.
  const std::string query(data.substr(0, 64));
  for (const auto& lens : db.lenses) {
    const float s = JWLensNameSimilarity(lens.model, query);
    requireLens(s >= 0 && s <= 1);
    (void)JWLensApertureFromName(lens.model);
    (void)JWLensIsFixedLens(lens.modelEn);
    const std::string name = JWLensDBLensName(lens, lens.model);
    if (!name.empty()) requireLens(JWLensDBFindLens(db, name) != nullptr);
  }
  JWLensExifRecord exif;
  exif.cameraModel = query;
  (void)JWLensDBFindCamera(db, exif);
}

} // namespace pm::raw::fuzz
