// SPDX-License-Identifier: GPL-3.0-or-later
// The user's words for what the catalog did.
#include "model/catalog_report.h"

#include "win/shell/l10n.h"

namespace pm::model {

namespace {

// "1 file", "2,048 files": the count with its thousands separators and the word in the number it takes.
std::string counted(int64_t count, const char* one, const char* many) {
  // Only exactly 1 takes the singular, so zero reads as the plural.
  return pm::l10n::formatCount(count) + " " + pm::l10n::tr(count == 1 ? one : many);
}

} // namespace

// The kind decides which fields are read; the others are ignored, so whoever fills a report must
// set those its kind uses.
std::string catalogReportText(const CatalogReport& r) {
  switch (r.kind) {
  case CatalogReport::Kind::walked:
    // The strings behind these c_str() pointers are temporaries that live until the end of the
    // full expression, long enough for the call to format them. The cast makes the seconds match
    // %lld on platforms where int64_t is a plain long.
    return pm::l10n::format("Catalog: %s, %s looked at, %s listed again in %lld s",
                            counted(int64_t(r.files), "file", "files").c_str(),
                            counted(int64_t(r.foldersSeen), "folder", "folders").c_str(),
                            pm::l10n::formatCount(r.foldersRelisted).c_str(), static_cast<long long>(r.seconds)) +
           " " + pm::l10n::tr(r.governed ? "(a re-walk that gave way to other work)" : "(first index)");
  case CatalogReport::Kind::restored:
    return pm::l10n::format("Catalog restored from disk: %s", counted(int64_t(r.files), "file", "files").c_str());
  case CatalogReport::Kind::relisted:
    return pm::l10n::format("Catalog: “%s” listed again at once: %s entries taken out, %s put in [%s]",
                            r.folder.c_str(), pm::l10n::formatCount(int64_t(r.removed)).c_str(),
                            pm::l10n::formatCount(int64_t(r.added)).c_str(), r.reason.c_str());
  case CatalogReport::Kind::renamed:
    return pm::l10n::format("Catalog: “%s” renamed to “%s”", r.folder.c_str(), r.newName.c_str());
  }
  // Reached only if kind holds a value outside the cases above; the text is then empty.
  return {};
}

} // namespace pm::model
