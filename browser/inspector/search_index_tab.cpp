// SPDX-License-Identifier: GPL-3.0-or-later
// The Search Index tab's snapshots and lines.
#include "browser/inspector/search_index_tab.h"

#include "browser/controllers/search_service.h"
#include "browser/inspector/inspector_sources.h"
#include "foundation/path.h"
#include "model/selection_memory.h"
#include "platform/text_recognition.h"
#include "win/shell/l10n.h"

#include <cmath>
#include <utility>

namespace pm::browser::inspector {

namespace search_index_tab_detail {

// Analysis parts of a row: 1 text, 2 faces, 4 similarity print and content labels.
constexpr int32_t kTextPart = 1, kFacesPart = 2, kSimilarityPart = 4;
// Stages of a row: 1 metadata read, 2 analysis done.
constexpr int32_t kMetadataStage = 1, kAnalysisStage = 2;

// No selection memory and no selected image give the same answer, so the tab treats both as
// nothing selected.
std::optional<std::string> selectedImage() {
  const pm::model::SelectionMemory* memory = selectionMemory();
  return memory ? memory->selectedImage() : std::nullopt;
}

std::string grouped(int64_t n) {
  return pm::l10n::formatCount(n);
}

// On the status worker; none when the indexer is missing.
std::optional<NanoInspectorSearchIndexTab::Snapshot> takeSnapshot(const std::optional<std::string>& path) {
  std::optional<pm::search::SearchIndexerStatus> status = pm::search::service::indexerStatus();
  if (!status) return std::nullopt;
  NanoInspectorSearchIndexTab::Snapshot s;
  s.status = *status;
  // Despite the names of these calls, a true result is stored as ready; the reason text is shown
  // only for a part that is not.
  s.ocrReady = pm::search::vision::ocrUnavailableReason(&s.ocrReason);
  s.peopleReady = pm::search::vision::peopleUnavailableReason(&s.peopleReason);
  s.similarReady = pm::search::vision::similarReady(&s.similarReason);
  s.labelsReady = pm::search::vision::labelsUnavailableReason(&s.labelsReason);
  // Builds the mask of the parts that can run here: text and similarity without people gives 1 | 4
  // = 5. Labels have no bit of their own, as they share the similarity part.
  const int32_t parts = (s.ocrReady ? kTextPart : 0) | (s.peopleReady ? kFacesPart : 0) |
                        (s.similarReady ? kSimilarityPart : 0);
  s.counts = pm::search::service::counts(parts, std::nullopt);
  if (path) {
    s.row = pm::search::service::imageRow(*path);
    // Tags are looked up by row id, so a photo without a row keeps an empty label list.
    if (s.row) s.labels = pm::search::service::tagsOf(s.row->id);
  }
  s.ocrLanguage = pm::platform::ocrLanguage();
  return s;
}

} // namespace search_index_tab_detail

NanoInspectorSearchIndexTab::NanoInspectorSearchIndexTab() {
  // Until the first snapshot, analysis counts as switched on.
  state_.status.visionActive = true;
}

// The order matters: refresh() does nothing without changed_ and copies selectedPath_ into its
// job, so both are set before the first call.
void NanoInspectorSearchIndexTab::start(std::function<void()> changed) {
  changed_ = std::move(changed);
  selectedPath_ = search_index_tab_detail::selectedImage();
  // The handler holds a plain this beside a weak token and tests the token first, so a call that
  // comes after the tab is gone touches no member.
  pm::search::service::setStatusHandler([this, token = std::weak_ptr<bool>(token_)] {
    if (!token.expired()) refresh();
  });
  refresh();
}

// Clearing changed_ also silences snapshots still on their way: their completion finds it empty
// and drops the result.
void NanoInspectorSearchIndexTab::stop() {
  pm::search::service::setStatusHandler({});
  changed_ = nullptr;
}

void NanoInspectorSearchIndexTab::event(int change, const std::string&) {
  if (change != kCurrentItemChanged) return;
  selectedPath_ = search_index_tab_detail::selectedImage();
  refresh();
}

// Takes a snapshot on the status worker and brings it back to the UI thread, where state_ is
// replaced and changed_ asks for a redraw. The job gets copies of the path and the post function,
// so the worker reads no member of the tab.
void NanoInspectorSearchIndexTab::refresh() {
  if (!changed_) return;
  // True means the service can be used, whatever the name suggests; build() makes the same test.
  if (!pm::search::service::unavailableReason(nullptr)) {
    changed_(); // the placeholder
    return;
  }
  // Numbers each request so that only the latest may land: if the selection changes while request
  // 5 runs, request 6 is made and the result of 5 is discarded.
  const int32_t generation = ++generation_;
  postStatusWork(
      [this, token = std::weak_ptr<bool>(token_), path = selectedPath_, generation, post = uiThreadPost()] {
        std::optional<Snapshot> snapshot = search_index_tab_detail::takeSnapshot(path);
        // With no indexer status the tab keeps what it showed before.
        if (!snapshot || !post) return;
        post([this, token, generation, snapshot = std::move(*snapshot)]() mutable {
          // The token must be tested first, since the other two conditions read members of a tab
          // that may be gone.
          if (token.expired() || generation != generation_ || !changed_) return;
          state_ = std::move(snapshot);
          changed_();
        });
      });
}

// Reports the first stage that still has work: reading metadata comes before analysis, and the
// plain file count appears when neither has any left.
std::string NanoInspectorSearchIndexTab::badgeText() {
  using search_index_tab_detail::grouped;
  if (!pm::search::service::unavailableReason(nullptr)) return {};
  const pm::search::SearchIndexerStatus& s = state_.status;
  if (s.total == 0) return pm::l10n::tr("empty");
  // With 1200 files available and 900 read this says 300 left, whatever the analysis has done. A
  // difference of zero or less falls through to the next test.
  if (const int64_t left = int64_t(s.available) - s.metadataDone; left > 0)
    return pm::l10n::format("indexing\xE2\x80\xA6 %s left", grouped(left).c_str());
  if (const int64_t left = int64_t(s.available) - s.visionDone; s.visionActive && left > 0)
    return pm::l10n::format("analyzing\xE2\x80\xA6 %s left", grouped(left).c_str());
  return pm::l10n::format("%s files indexed", grouped(s.available).c_str());
}

// The detail has two roles: the value beside the title when the part is ready, otherwise the
// reason, put on a small line of its own below.
void NanoInspectorSearchIndexTab::part(NanoInspectorDoc& doc, const std::string& title, bool ready,
                                       const std::string& detail) {
  doc.fact(title, ready ? detail : std::string(pm::l10n::tr("not available")),
           [ready](PMNanoInspectorLine& l) {
             l.symbol = ready ? "checkmark.circle.fill" : "circle.dashed";
             l.symbolTint = ready ? tint::green : tint::secondary;
             if (!ready) l.valueTint = tint::secondary;
           });
  if (!ready && !detail.empty()) doc.text(detail, 10, tint::secondary);
}

void NanoInspectorSearchIndexTab::build(NanoInspectorDoc& doc) {
  using namespace search_index_tab_detail;
  using pm::l10n::tr;
  std::string reason;
  // Asked at each build rather than taken from the snapshot, so the placeholder appears even when
  // an older snapshot is still held.
  if (!pm::search::service::unavailableReason(&reason)) {
    buildUnavailable(doc, "magnifyingglass.circle", reason, {});
    return;
  }
  const pm::search::SearchIndexCounts& c = state_.counts;
  const pm::search::SearchIndexerStatus& st = state_.status;
  doc.section(tr("Index"), "magnifyingglass.circle");
  doc.fact(tr("Files"), grouped(c.available));
  doc.fact(tr("Metadata read"),
           pm::l10n::format("%s of %s", grouped(c.metadataDone).c_str(), grouped(c.available).c_str()));
  doc.fact(tr("Analyzed"),
           pm::l10n::format("%s of %s", grouped(c.visionDone).c_str(), grouped(c.available).c_str()));
  doc.fact(tr("With text"), grouped(c.withText));
  doc.fact(tr("With people"), grouped(c.withFaces));
  doc.fact(tr("With a similarity print"), grouped(c.withFeaturePrint));
  // Shown only when some files are left out: 100 in total with 90 available gives 10.
  if (c.available < c.total)
    doc.fact(tr("Switched off"), grouped(int64_t(c.total) - c.available),
             [](PMNanoInspectorLine& l) { l.valueTint = tint::secondary; });
  if (st.running)
    doc.text(st.analysing ? tr("The analysis is running in the background.")
                          : tr("Indexing is running in the background."),
             10, tint::secondary);
  doc.gap(6);

  doc.section(tr("On-device analysis"), "sparkles");
  part(doc, tr("Text (OCR)"), state_.ocrReady, state_.ocrReady ? state_.ocrLanguage : state_.ocrReason);
  part(doc, tr("People (face detection)"), state_.peopleReady,
       state_.peopleReady ? std::string(tr("ready")) : state_.peopleReason);
  part(doc, tr("Find Similar"), state_.similarReady,
       state_.similarReady ? std::string(tr("ready")) : state_.similarReason);
  part(doc, tr("Content labels"), state_.labelsReady,
       state_.labelsReady ? std::string(tr("ready")) : state_.labelsReason);
  doc.gap(6);

  if (!selectedPath_) {
    doc.text(tr("No image selected"), 0, tint::secondary);
    return;
  }
  doc.add(PMInspectorLineKind::header, pm::path::lastComponent(*selectedPath_),
          [](PMNanoInspectorLine& l) { l.fontSize = 12; });
  // Without a row there is nothing more to say about the photo, so the document ends after this
  // notice.
  if (!state_.row) {
    doc.text(tr("This file is not in the search index (it is outside the favourites, or not listed yet)."),
             10, tint::secondary);
    return;
  }
  const pm::search::SearchImageRow& r = *state_.row;
  // A finished read wins over a stored error, and an error over waiting, so an old error does not
  // hide a later success.
  doc.fact(tr("Metadata"), (r.stages & kMetadataStage) ? std::string(tr("read"))
                           : r.error                   ? *r.error
                                                       : std::string(tr("waiting")));
  doc.fact(tr("Kind"), r.ext.empty() ? r.kind : r.kind + " \xC2\xB7 " + r.ext);
  if (r.width > 0) doc.fact(tr("Size"), std::to_string(r.width) + " \xC3\x97 " + std::to_string(r.height));
  if (r.rating > 0) doc.fact(tr("Rating"), std::to_string(r.rating));
  if (r.label && !r.label->empty()) doc.fact(tr("Label"), *r.label);
  if (!r.keywordsText.empty()) doc.fact(tr("Keywords"), r.keywordsText);
  if (r.cameraModel) doc.fact(tr("Camera"), *r.cameraModel);
  if (r.lens) doc.fact(tr("Lens"), *r.lens);
  const bool analysed = r.stages & kAnalysisStage;
  doc.fact(tr("Analysis"), analysed        ? std::string(tr("done"))
                           : r.visionError ? *r.visionError
                                           : std::string(tr("waiting")));
  // The lines below describe analysis results, which mean nothing until that stage is done.
  if (!analysed) return;
  // visionVersion is tested as a set of part bits. A part whose bit is missing gets no line, which
  // differs from "none", meaning it ran and found nothing; a value of 5 shows text but no people.
  if (r.visionVersion & kFacesPart)
    doc.fact(tr("People"),
             r.faceCount < 1 ? std::string(tr("none")) : pm::l10n::format("%d faces", int(r.faceCount)));
  doc.fact(tr("Similarity print"), r.hasFeaturePrint ? tr("yes") : tr("no"));
  // Needs both the row's similarity bit and working labels on this machine, so an empty list is
  // not shown as "none" when labels are unavailable.
  if ((r.visionVersion & kSimilarityPart) && state_.labelsReady) {
    if (state_.labels.empty()) {
      doc.fact(tr("Content labels"), tr("none"));
    } else {
      std::string text;
      for (const pm::search::SearchTag& tag : state_.labels) {
        if (!text.empty()) text += ", ";
        // Rounds to the nearest whole percent, halves upward: a confidence of 0.876 becomes 88%.
        text += pm::search::vision::labelsForDisplay(tag.label) + " " +
                std::to_string(int64_t(std::floor(tag.confidence * 100 + 0.5))) + "%";
      }
      doc.section(tr("Content labels"));
      doc.text(text, 10, tint::primary);
    }
  }
  if (r.visionVersion & kTextPart) {
    // Recognised text gets its own section because it can be long; an empty result fits on one
    // fact line.
    if (r.ocrText.empty()) {
      doc.fact(tr("Text read"), tr("none"));
    } else {
      doc.section(tr("Text read"));
      doc.text(r.ocrText, 10, tint::primary);
    }
  }
}

} // namespace pm::browser::inspector
