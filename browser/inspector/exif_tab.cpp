// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF tab's loading and lines.
#include "browser/inspector/exif_tab.h"

#include "decode/document_pages.h"
#include "foundation/path.h"
#include "win/shell/l10n.h"

#include <utility>

namespace pm::browser::inspector {

// Loads the current photo's merged metadata on a worker and lays it out as inspector lines. start
// and a change of the current photo both go through reload, which reads the record and makes its
// texts on the worker, then posts them to the UI thread, where they are stored and changed_ is
// called. build reads no metadata itself: it works from the stored record and texts. The stored
// pair is written and read on the UI thread only, so it needs no lock.
void NanoInspectorEXIFTab::start(std::function<void()> changed) {
  changed_ = std::move(changed);
  reload();
}

void NanoInspectorEXIFTab::stop() {
  // Loads still under way find changed_ null when they arrive in reload's posted step and drop
  // their results.
  changed_ = nullptr;
  allExpanded_ = false;
}

void NanoInspectorEXIFTab::event(int change, const std::string&) {
  if (change == kCurrentItemChanged) reload();
}

void NanoInspectorEXIFTab::reload() {
  const std::optional<std::string> photo = currentPhotoPath();
  if (!photo) {
    metadata_.reset();
    texts_.reset();
    if (changed_) changed_();
    return;
  }
  // Loads run one at a time in posting order: after quick changes of the photo the last result
  // applied is the last photo's.
  postLoadWork([this, token = std::weak_ptr<bool>(token_), path = *photo, post = uiThreadPost()] {
    std::optional<ImageMetadataRecord> record = readMergedMetadata(path);
    std::optional<Texts> texts;
    if (record) texts = textsOf(*record);
    if (!post) return;
    post([this, token, record = std::move(record), texts = std::move(texts)]() mutable {
      // The token is tested first because reading changed_ already touches the tab, which may be
      // destroyed by now.
      if (token.expired() || !changed_) return; // gone, or stopped meanwhile
      metadata_ = std::move(record);
      texts_ = std::move(texts);
      changed_();
    });
  });
}

NanoInspectorEXIFTab::Texts NanoInspectorEXIFTab::textsOf(const ImageMetadataRecord& record) {
  Texts t;
  // Taken before the texts are made: if the language changes halfway, the stamp is the old one and
  // build makes them again.
  t.language = pm::l10n::language();
  t.pixels = pixelSummary(record);
  t.groups = summaryGroups(record);
  t.rows = metadataRows(record);
  for (const MetadataRow& row : t.rows) {
    // The break goes before every row but the first, so the text has no trailing newline. Testing
    // for empty is enough, since even a row with empty key and value adds a tab.
    if (!t.all.empty()) t.all += '\n';
    t.all += row.key + "\t" + row.value;
  }
  return t;
}

void NanoInspectorEXIFTab::build(NanoInspectorDoc& doc) {
  // From here on texts_ is set whenever metadata_ is; the dereferences below rely on it.
  if (metadata_ && (!texts_ || texts_->language != pm::l10n::language())) texts_ = textsOf(*metadata_);
  const std::optional<std::string> photo = currentPhotoPath();
  if (!photo) {
    doc.add(PMInspectorLineKind::placeholder, pm::l10n::tr("Select an image to view EXIF data"),
            [](PMNanoInspectorLine& l) { l.symbol = "info.circle"; });
    return;
  }
  doc.add(PMInspectorLineKind::header, pm::path::lastComponent(*photo), [&](PMNanoInspectorLine& l) {
    l.detail = metadata_ ? texts_->pixels : std::string();
    l.note = *photo;
    l.keepEnd = true;
  });
  // Comes before the return for missing metadata, so the note shows for such a file either way.
  if (pm::path::lowercaseExtension(*photo) == "idml" && !pm::decode::hasDocumentRenderer(*photo)) {
    doc.fact(pm::l10n::tr("Preview"),
             pm::l10n::tr("IDML pages are drawn by Orvelline: not available in Plovermark for Linux yet"),
             [](PMNanoInspectorLine& l) {
               l.valueTint = tint::secondary;
               l.maxLines = 0;
             });
  }
  if (!metadata_) {
    doc.text(pm::l10n::tr("No metadata available"), 0, tint::secondary);
    return;
  }
  for (const SummaryGroup& group : texts_->groups) {
    if (group.rows.empty()) continue;
    doc.section(pm::l10n::tr(group.title), group.icon);
    for (const MetadataRow& row : group.rows) doc.fact(row.key, row.value);
  }
  const std::vector<MetadataRow>& rows = texts_->rows;
  doc.disclosure("exif.raw", pm::l10n::format("All metadata (%d)", int(rows.size())), allExpanded_,
                 texts_->all, [this] { allExpanded_ = !allExpanded_; });
  if (!allExpanded_) return;
  // Two lines per property, key above value: 40 properties add 80 lines.
  doc.lines.reserve(doc.lines.size() + 2 * rows.size());
  for (const MetadataRow& row : rows) {
    doc.text(row.key, 10, tint::secondary, {}, row.key + "\t" + row.value);
    doc.text(
        row.value, 11, tint::primary, [](PMNanoInspectorLine& l) { l.maxLines = 0; }, row.value);
  }
}

} // namespace pm::browser::inspector
