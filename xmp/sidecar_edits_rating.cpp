// SPDX-License-Identifier: GPL-3.0-or-later
// Rating and colour-label writes (single and batched as one undoable gesture), their
// read-back, the listeners that hear of them and the operation trace.
#include "xmp/sidecar_edits.h"

#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "foundation/time.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"
#include "xmp/sidecar_writer.h"
#include "xmp/xmp_metadata.h"
#include "xmp/xmp_text.h"

#include <mutex>

namespace pm::xmp {
namespace {

constexpr uint32_t kMaxRating = 5;

struct SidecarListeners {
  std::mutex mutex;
  OperationListener operation;
  RatingListener rating;
  LabelListener label;
  OwnWriteObserver ownWrite;
};

SidecarListeners& listeners() {
  static auto* l = new SidecarListeners; // lives to the end of the process
  return *l;
}

SidecarWriteNotice noticeFor(const std::string& photoPath) {
  SidecarWriteNotice notice;
  notice.photoPath = photoPath;
  notice.sidecarPath = sidecarPathForWriting(photoPath);
  if (const auto stamp = fileStamp(notice.sidecarPath)) {
    notice.sidecarModifiedNs = stamp->modifiedNs;
    notice.sidecarSize = stamp->size;
  }
  return notice;
}

// Sets one XMP basic property (or removes xmp:Label when `value` is empty) and the dates. An
// existing sidecar is patched: nothing else in it changes, no develop block is added and no
// develop value is rewritten. Without a sidecar a new one holds just these properties.
SidecarWriteResult writeBasicProperty(const std::string& photoPath, const std::string& name,
                                      const std::optional<std::string>& value) {
  const std::string sidecarPath = sidecarPathForWriting(photoPath);
  const std::string date = xmpDateText(pm::time::now());
  SidecarWriteResult result;
  {
    SidecarPathLock lock(sidecarPath);
    const SidecarEditSource source = lock ? readForEdit(sidecarPath) : SidecarEditSource{};
    if (!lock) {
      result = detail::lockRefused(sidecarPath, lock.refusal());
    } else if (source.hasContent) {
      std::vector<TagAttribute> toSet;
      std::set<std::string> toRemove;
      if (value) {
        toSet.push_back({"", name, '"', escapeXML(*value)});
      } else {
        toRemove.insert(name);
      }
      toSet.push_back({"", "xmp:ModifyDate", '"', date});
      const XmpScan scan = scanXmpText(*source.text);
      if (propertyValue(scan, "xmp:MetadataDate")) toSet.push_back({"", "xmp:MetadataDate", '"', date});
      removeOtherSpellings(toSet, toRemove);
      auto patched = patchDescription(scan, toSet, toRemove);
      if (!patched) {
        result = {kWriteNoDescription,
                  "The sidecar " + pm::path::lastComponent(sidecarPath) +
                      " has a structure that cannot be edited without rewriting it (no recognisable "
                      "rdf:Description): it is left as it is.",
                  sidecarPath, 0};
      } else {
        result = writeSidecarText(*patched, sidecarPath);
      }
    } else if (source.existsButUnreadable) {
      result = {source.unreadableStatus, source.unreadableMessage, sidecarPath, 0};
    } else {
      std::vector<std::string> lines{"xmp:ModifyDate=\"" + date + "\""};
      if (value) lines.push_back(name + "=\"" + escapeXML(*value) + "\"");
      result = writeSidecarText(fillSidecarTemplate(lines), sidecarPath);
    }
  }
  notifySidecarChanged(photoPath);
  return result;
}

// Restores the thread's previous transaction and commits the gesture, also on exceptions.
struct GestureScope {
  std::shared_ptr<SidecarUndoTransaction> transaction;
  SidecarUndoTransaction* previous = nullptr;
  explicit GestureScope(const std::string& title) : transaction(beginUndoTransaction(title)) {
    if (transaction) previous = setThreadUndoCapture(transaction.get());
  }
  ~GestureScope() {
    if (!transaction) return;
    restoreThreadUndoCapture(previous);
    transaction->commit();
  }
};

// The undo snapshot and the write under one hold of the sidecar's lock: a write from another
// thread can land before the snapshot or after the write, never between them, so the snapshot
// is exactly what this write replaces.
SidecarWriteResult captureAndWriteBasicProperty(const std::string& photoPath, const std::string& name,
                                                const std::optional<std::string>& value) {
  const std::string sidecarPath = sidecarPathForWriting(photoPath);
  SidecarPathLock lock(sidecarPath);
  if (!lock) return detail::lockRefused(sidecarPath, lock.refusal());
  captureBeforeWrite(photoPath);
  return writeBasicProperty(photoPath, name, value);
}

} // namespace

void traceOperation(const std::string& operation, const std::string& subject, const std::string& detail) {
  OperationListener listener;
  {
    auto& l = listeners();
    std::lock_guard guard(l.mutex);
    listener = l.operation;
  }
  if (listener) {
    listener(operation, subject, detail);
    return;
  }
  std::string line = operation + " " + subject;
  if (!detail.empty()) line += " \xE2\x80\x94 " + detail;
  pm::log::write("xmp-op", line);
}

void setOperationListener(OperationListener listener) {
  auto& l = listeners();
  std::lock_guard guard(l.mutex);
  l.operation = std::move(listener);
}

void setRatingListener(RatingListener listener) {
  auto& l = listeners();
  std::lock_guard guard(l.mutex);
  l.rating = std::move(listener);
}

void setLabelListener(LabelListener listener) {
  auto& l = listeners();
  std::lock_guard guard(l.mutex);
  l.label = std::move(listener);
}

void setOwnWriteObserver(OwnWriteObserver observer) {
  auto& l = listeners();
  std::lock_guard guard(l.mutex);
  l.ownWrite = std::move(observer);
}

namespace detail {
void tellOwnWrite(const std::string& sidecarPath, int32_t status, int32_t written) {
  OwnWriteObserver observer;
  {
    auto& l = listeners();
    std::lock_guard guard(l.mutex);
    observer = l.ownWrite;
  }
  if (observer) observer(sidecarPath, status, written);
}
} // namespace detail

XMPSidecarManager& sharedSidecarManager() {
  static auto* manager = new XMPSidecarManager; // lives to the end of the process
  return *manager;
}

SidecarWriteResult writeSidecarRating(XMPSidecarManager& manager, int32_t rating,
                                      const std::string& photoPath) {
  if (std::string refusal = sharedReadOnlyRefusal(photoPath); !refusal.empty())
    return {kWriteSharedReadOnly, std::move(refusal), {}, 0};
  if (std::string refusal = notAPhotoRefusal(photoPath); !refusal.empty())
    return {kWriteFailed, std::move(refusal), {}, 0};
  struct Forget {
    const std::string& photo;
    ~Forget() { forgetCachedMetadata(photo); }
  } forget{photoPath};
  if (static_cast<uint32_t>(rating) > kMaxRating) {
    return {kWriteBadRating, "The rating must be between 0 and 5 stars.", {}, 0};
  }
  SidecarWriteResult result = captureAndWriteBasicProperty(photoPath, "xmp:Rating", std::to_string(rating));
  if (result.status != kWriteOk) return result;
  manager.forgetSidecar(sidecarPathForWriting(photoPath));
  traceOperation("SET_RATING", pm::path::lastComponent(photoPath),
                 "Rating: " + std::to_string(rating) + (rating == 1 ? " star" : " stars"));
  RatingListener listener;
  {
    auto& l = listeners();
    std::lock_guard guard(l.mutex);
    listener = l.rating;
  }
  if (listener) listener(noticeFor(photoPath), rating);
  return result;
}

SidecarWriteResult writeSidecarLabel(XMPSidecarManager& manager, const std::optional<std::string>& label,
                                     const std::string& photoPath) {
  if (std::string refusal = sharedReadOnlyRefusal(photoPath); !refusal.empty())
    return {kWriteSharedReadOnly, std::move(refusal), {}, 0};
  if (std::string refusal = notAPhotoRefusal(photoPath); !refusal.empty())
    return {kWriteFailed, std::move(refusal), {}, 0};
  std::optional<std::string> wanted;
  if (label) {
    std::string trimmed = pm::text::trimWhitespace(*label);
    if (!trimmed.empty()) wanted = std::move(trimmed);
  }
  std::optional<std::string> current;
  if (const auto record = manager.metadataCopy(photoPath, std::nullopt);
      record && record->basic && record->basic->label) {
    std::string trimmed = pm::text::trimWhitespace(*record->basic->label);
    if (!trimmed.empty()) current = std::move(trimmed);
  }
  if (current == wanted) return {kWriteOk, {}, {}, 0};
  if (!wanted && !fileExists(sidecarPathForWriting(photoPath))) return {kWriteOk, {}, {}, 0};

  struct Forget {
    const std::string& photo;
    ~Forget() { forgetCachedMetadata(photo); }
  } forget{photoPath};
  SidecarWriteResult result = captureAndWriteBasicProperty(photoPath, "xmp:Label", wanted);
  if (result.status != kWriteOk) return result;
  manager.forgetSidecar(sidecarPathForWriting(photoPath));
  traceOperation("SET_LABEL", pm::path::lastComponent(photoPath), "Label: " + wanted.value_or("none"));
  LabelListener listener;
  {
    auto& l = listeners();
    std::lock_guard guard(l.mutex);
    listener = l.label;
  }
  if (listener) listener(noticeFor(photoPath), wanted.value_or(""));
  return result;
}

std::vector<PhotoWriteFailure> ratePhotos(XMPSidecarManager& manager, int32_t rating,
                                          const std::vector<std::string>& photoPaths,
                                          const std::string& undoTitle) {
  std::vector<PhotoWriteFailure> failures;
  if (photoPaths.empty()) return failures;
  GestureScope gesture(undoTitle);
  for (const auto& photo : photoPaths) {
    SidecarWriteResult result = writeSidecarRating(manager, rating, photo);
    if (result.status != kWriteOk) failures.push_back({photo, std::move(result)});
  }
  return failures;
}

std::vector<PhotoWriteFailure> labelPhotos(XMPSidecarManager& manager,
                                           const std::optional<std::string>& label,
                                           const std::vector<std::string>& photoPaths,
                                           const std::string& undoTitle) {
  std::vector<PhotoWriteFailure> failures;
  if (photoPaths.empty()) return failures;
  GestureScope gesture(undoTitle);
  for (const auto& photo : photoPaths) {
    SidecarWriteResult result = writeSidecarLabel(manager, label, photo);
    if (result.status != kWriteOk) failures.push_back({photo, std::move(result)});
  }
  return failures;
}

std::optional<std::string> labelOf(XMPSidecarManager& manager, const std::string& photoPath) {
  const auto record = manager.metadataFor(photoPath);
  if (!record || !record->basic || !record->basic->label) return std::nullopt;
  std::string trimmed = pm::text::trimWhitespace(*record->basic->label);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

int32_t ratingOf(XMPSidecarManager& manager, const std::string& photoPath) {
  const auto record = manager.metadataFor(photoPath);
  if (!record || !record->basic || !record->basic->rating) return 0;
  return *record->basic->rating;
}

std::optional<int32_t> labelToApply(XMPSidecarManager& manager, int32_t colourIndex,
                                    const std::vector<std::string>& photoPaths) {
  if (photoPaths.empty()) return colourIndex;
  for (const auto& photo : photoPaths) {
    if (labelIndexOf(labelOf(manager, photo)) != colourIndex) return colourIndex;
  }
  return std::nullopt; // every photo already has it: the command takes it away
}

} // namespace pm::xmp
