// SPDX-License-Identifier: GPL-3.0-or-later
// A small German table for the panel tests, so that labels show which texts were translated. The
// language tables are cached per process: German stays this table in the test binary.
#pragma once

#include "tests/support/test_support.h"
#include "win/shell/l10n.h"

#include <string>

namespace pm::test {

// Makes German current with the test's table for the guard's lifetime; English afterwards.
class GermanForTest {
public:
  GermanForTest() {
    static const std::string folder = [] {
      const std::string dir = makeTempDir("l10n") + "/";
      writeFile(dir + "de.json", R"json({"strings": {
        "%s image": "%s-Bild", "%s video": "%s-Video", "%s document": "%s-Dokument", "%s audio": "%s-Ton",
        "Folder": "Ordner", "Other": "Andere", "Today": "Heute", "Last 7 Days": "Letzte 7 Tage",
        "Square": "Quadratisch", "Grayscale": "Graustufen", "File Type": "Dateityp",
        "Date Created": "Erstellt", "Resolution": "Auflösung", "Catalog": "Katalog", "Filter": "Filter",
        "Collapse or expand the Catalog section (\u2325-click: clear catalog selection)":
          "Katalog auf- oder zuklappen (\u2325-Klick: Katalogauswahl aufheben)",
        "Collapse or expand the Filter section (\u2325-click: clear all filters)":
          "Filter auf- oder zuklappen (\u2325-Klick: alle Filter aufheben, \u2325\u2325)",
        "INSPECTOR": "INSPEKTOR", "Space Map": "Platzkarte", "Copy": "Kopieren"}})json");
      return dir;
    }();
    pm::l10n::setCatalogFolder(folder);
    pm::l10n::setLanguage("de");
  }
  ~GermanForTest() { pm::l10n::setLanguage("en"); }
};

} // namespace pm::test
