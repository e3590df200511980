// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's plain-text scanning of XML (update feeds and bundle manifests), not an XML parser.
#include "win/updater/xml_scan.h"

namespace vxupdate {

std::string xml_unescape(std::string_view text) {
  static constexpr struct {
    std::string_view name;
    char character;
  } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      const size_t end = text.find(';', i + 1);
      if (end != std::string_view::npos) {
        const std::string_view name = text.substr(i + 1, end - i - 1);
        bool known = false;
        for (const auto& entity : kEntities) {
          if (name == entity.name) {
            out.push_back(entity.character);
            i = end;
            known = true;
            break;
          }
        }
        if (known) continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

} // namespace vxupdate
