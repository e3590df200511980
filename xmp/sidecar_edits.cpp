// SPDX-License-Identifier: GPL-3.0-or-later
// Sidecar write operations: whole metadata records, orientation, ready text and deletion, each
// serialised per sidecar path and replacing the file atomically; and the undo switchboard.
#include "xmp/sidecar_edits.h"

#include "foundation/path.h"
#include "foundation/text.h"
#include "xmp/develop_fields_writer.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"
#include "xmp/sidecar_parser.h"
#include "xmp/sidecar_writer.h"
#include "xmp/tone_curves.h"
#include "xmp/xmp_metadata.h"

#include <mutex>
#include <unordered_set>

namespace pm::xmp {
namespace {

// The template's own attributes before the property lines: rdf:about and four declarations.
constexpr std::size_t kTemplateAttributes = 5;

SidecarWriteResult failure(int32_t status, std::string message, std::string sidecarPath = {}) {
  return {status, std::move(message), std::move(sidecarPath), 0};
}

std::string structureMessage(const std::string& sidecarPath) {
  return "The sidecar " + pm::path::lastComponent(sidecarPath) +
         " has a structure that cannot be edited without rewriting it (no recognisable rdf:Description): it "
         "is "
         "left as it is.";
}

std::string utf8Message(const std::string& sidecarPath) {
  return "The sidecar " + pm::path::lastComponent(sidecarPath) +
         " exists but cannot be read as UTF-8 text: it is left untouched so that nothing it contains is "
         "lost.";
}

// Runs at scope exit: the caches forget the photo and the listeners hear of the change, also
// when an exception passes.
struct ForgetOnExit {
  const std::string& photoPath;
  ~ForgetOnExit() {
    forgetCachedMetadata(photoPath);
    notifySidecarChanged(photoPath);
  }
};

ToneCurveRequest toneCurveRequestFor(const CameraRawSettings& s) {
  ToneCurveRequest request;
  request.rgbCurvesGiven = true;
  request.red = s.toneCurvePV2012Red;
  request.green = s.toneCurvePV2012Green;
  request.blue = s.toneCurvePV2012Blue;
  request.labCurvesGiven = true;
  request.l = s.jwToneCurveLabL;
  request.a = s.jwToneCurveLabA;
  request.b = s.jwToneCurveLabB;
  return request;
}

} // namespace

bool isUnderstoodProperty(const std::string& qualifiedName) {
  const std::string_view prefix = qualifiedPrefix(qualifiedName), local = qualifiedLocalName(qualifiedName);
  if (local.empty()) return false;
  if (prefix == "crs") return isDevelopPropertyName(local);
  if (prefix == "xmp") return isBasicPropertyName(local);
  return false;
}

std::vector<std::string> otherSpellingsOf(std::string_view qualifiedName) {
  const std::string_view prefix = qualifiedPrefix(qualifiedName), local = qualifiedLocalName(qualifiedName);
  std::vector<std::string> out;
  if (prefix == "crs") {
    for (const std::string& other : otherDevelopSpellings(local)) out.push_back("crs:" + other);
  } else if (prefix == "xmp" && isBasicPropertyName(local)) {
    std::string flipped(local);
    const char first = flipped[0];
    flipped[0] = static_cast<char>(first >= 'a' && first <= 'z'   ? first - 'a' + 'A'
                                   : first >= 'A' && first <= 'Z' ? first - 'A' + 'a'
                                                                  : first);
    if (flipped != local && isBasicPropertyName(flipped)) out.push_back("xmp:" + flipped);
  }
  return out;
}

void removeOtherSpellings(const std::vector<TagAttribute>& toSet, std::set<std::string>& toRemove) {
  std::vector<std::string> names;
  for (const TagAttribute& a : toSet) names.push_back(a.name);
  names.insert(names.end(), toRemove.begin(), toRemove.end());
  for (const std::string& name : names)
    for (std::string& other : otherSpellingsOf(name)) toRemove.insert(std::move(other));
}

const std::set<std::string>& removableDevelopNames() {
  static const std::set<std::string> names = [] {
    std::set<std::string> out;
    auto add = [&](const std::string& name) {
      if (isUnderstoodProperty(name)) out.insert(name);
    };
    for (const auto& name : writtenDevelopNames()) add(name);
    // The plug-in's own fields belong to the plug-in host; a metadata write leaves them.
    out.erase("crs:JWOFXPlugin");
    out.erase("crs:JWOFXParams");
    out.erase("crs:JWOFXEnabled");
    return out;
  }();
  return names;
}

const std::set<std::string>& removableBasicNames() {
  static const std::set<std::string> names = [] {
    std::set<std::string> out;
    for (const char* name : {"xmp:Rating", "xmp:Label"}) {
      if (isUnderstoodProperty(name)) out.insert(name);
    }
    return out;
  }();
  return names;
}

bool matchesPropertyLines(const std::string& newText, const std::vector<std::string>& lines) {
  const DescriptionTag tag = findDescriptionTag(newText);
  if (!tag.found || tag.attributes.size() != lines.size() + kTemplateAttributes) return false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TagAttribute& a = tag.attributes[kTemplateAttributes + i];
    if (a.quote != '"' || a.name + "=\"" + a.value + "\"" != lines[i]) return false;
  }
  return true;
}

std::optional<std::string> mergeIntoExisting(const XMPMetadata& record, const std::string& newText,
                                             const std::string& existingText) {
  std::vector<TagAttribute> toSet;
  std::set<std::string> present;
  for (auto& a : descriptionAttributes(newText)) {
    if (a.name.starts_with("xmlns:") || a.name == "rdf:about" || a.name == "tiff:Orientation" ||
        a.name == "crs:Orientation") {
      continue;
    }
    present.insert(a.name);
    toSet.push_back(std::move(a));
  }

  std::set<std::string> toRemove;
  if (record.cameraRaw) {
    for (const auto& name : removableDevelopNames()) {
      if (!present.count(name)) toRemove.insert(name);
    }
  }
  if (record.basic) {
    for (const auto& name : removableBasicNames()) {
      if (!present.count(name)) toRemove.insert(name);
    }
  }
  if (record.cameraRaw) {
    const CameraRawSettings& s = *record.cameraRaw;
    const std::pair<const char*, bool> legacy[] = {
        {"crs:Exposure", s.exposure.has_value()},     {"crs:Contrast", s.contrast.has_value()},
        {"crs:Highlights", s.highlights.has_value()}, {"crs:Shadows", s.shadows.has_value()},
        {"crs:Whites", s.whites.has_value()},         {"crs:Blacks", s.blacks.has_value()},
        {"crs:Clarity", s.clarity.has_value()},
    };
    for (const auto& [name, held] : legacy) {
      if (held) toRemove.erase(name);
    }
  }

  // Values the sidecar already says (the same line its own record would write, its defaults
  // included) are not rewritten: their text stays byte for byte and no default that the file
  // leaves implicit is added. The parse's scan serves the patch (a text it refuses is scanned).
  std::optional<XmpScan> scan;
  if (auto existing = XMPParser().parse(existingText, &scan)) {
    existing->orientation.reset();
    const auto lines = sidecarPropertyLines(*existing, nullptr);
    const std::unordered_set<std::string> said(lines.begin(), lines.end());
    std::erase_if(toSet,
                  [&](const TagAttribute& a) { return said.count(a.name + "=\"" + a.value + "\"") > 0; });
  }
  removeOtherSpellings(toSet, toRemove);
  return scan ? patchDescription(*scan, toSet, toRemove) : patchDescription(existingText, toSet, toRemove);
}

namespace {
// "The sidecar NAME is a symbolic link ...: it is left untouched." (the refusal's "it" dropped).
std::string refusalMessage(const std::string& sidecarPath, const std::string& reason) {
  return "The sidecar " + pm::path::lastComponent(sidecarPath) + " " +
         reason.substr(reason.rfind("it ", 0) == 0 ? 3 : 0) + ": it is left untouched.";
}

// A refused sidecar is reported like an unreadable one and never replaced.
SidecarEditSource refusedSource(const std::string& sidecarPath, const std::string& reason) {
  noteSidecarRefused(sidecarPath, reason);
  SidecarEditSource source;
  source.existsButUnreadable = true;
  source.unreadableStatus = kWriteFailed;
  source.unreadableMessage = refusalMessage(sidecarPath, reason);
  return source;
}
} // namespace

SidecarEditSource readForEdit(const std::string& sidecarPath) {
  if (std::string refusal = sidecarRefusal(sidecarPath); !refusal.empty())
    return refusedSource(sidecarPath, refusal);
  SidecarEditSource source;
  std::string bytes;
  pm::InputFileFailure why = pm::InputFileFailure::None;
  if (readFileBytes(sidecarPath, bytes, 0, &why) && pm::text::isValidUtf8(bytes)) {
    if (std::string refusal = sidecarRefusal(sidecarPath, &bytes); !refusal.empty())
      return refusedSource(sidecarPath, refusal);
    source.hasContent = !pm::text::trimWhitespace(bytes).empty();
    source.text = std::move(bytes);
  } else if (why == pm::InputFileFailure::NotRegular) {
    // A folder, FIFO, socket or device under the sidecar's name: refused at once (a FIFO would
    // wait for a writer for ever) and never replaced.
    source.existsButUnreadable = true;
    source.unreadableStatus = kWriteFailed;
    source.unreadableMessage = "The sidecar " + pm::path::lastComponent(sidecarPath) +
                               " is not a regular file: it is left untouched.";
  } else if (fileExists(sidecarPath)) {
    source.existsButUnreadable = true;
    source.unreadableStatus = kWriteNotUtf8;
    source.unreadableMessage = utf8Message(sidecarPath);
  }
  return source;
}

namespace detail {
SidecarWriteResult lockRefused(const std::string& sidecarPath, const std::string& refusal) {
  return failure(kWriteFailed,
                 "Could not write the sidecar " + pm::path::lastComponent(sidecarPath) + ": " + refusal,
                 sidecarPath);
}
} // namespace detail

SidecarWriteResult writeSidecarText(const std::string& text, const std::string& sidecarPath) {
  SidecarWriteResult result;
  {
    SidecarPathLock lock(sidecarPath);
    if (!lock) return detail::lockRefused(sidecarPath, lock.refusal());
    // A link out of the folder would be written through to wherever it points.
    if (std::string refusal = sidecarRefusal(sidecarPath); !refusal.empty()) {
      noteSidecarRefused(sidecarPath, refusal);
      return failure(kWriteFailed, refusalMessage(sidecarPath, refusal), sidecarPath);
    }
    const std::string temporary = temporaryPathFor(sidecarPath);
    SidecarWriteScope scope(sidecarPath, temporary);
    std::string error;
    if (writeThroughTemporary(sidecarPath, temporary, text, &error)) {
      scope.commit();
      result = {kWriteOk, {}, sidecarPath, 1};
    } else {
      result = failure(kWriteFailed,
                       "Could not write the sidecar " + pm::path::lastComponent(sidecarPath) + ": " + error,
                       sidecarPath);
    }
  }
  detail::tellOwnWrite(sidecarPath, result.status, result.written);
  return result;
}

namespace {
// The photo's record as its files say now. The caches are dropped first: another process may
// have replaced the sidecar within one tick of the file system's clock and at the same size.
std::optional<XMPMetadata> freshRecord(XMPSidecarManager& manager, const std::string& photoPath) {
  forgetCachedMetadata(photoPath);
  for (const std::string& sidecar : manager.sidecarFiles(photoPath)) manager.forgetSidecar(sidecar);
  return manager.metadataCopy(photoPath, std::nullopt);
}

// What the caller left as it was in `before` takes the value the files hold `now`.
void keepNewerValues(XMPMetadata& record, const XMPMetadata& before, const std::optional<XMPMetadata>& now) {
  if (record.basic) {
    const XmpBasicInfo none;
    const XmpBasicInfo& was = before.basic ? *before.basic : none;
    const XmpBasicInfo& is = now && now->basic ? *now->basic : none;
    if (record.basic->rating == was.rating) record.basic->rating = is.rating;
    if (record.basic->label == was.label) record.basic->label = is.label;
  }
  if (record.cameraRaw == before.cameraRaw && now && now->cameraRaw) record.cameraRaw = now->cameraRaw;
}
} // namespace

SidecarWriteResult writeMetadata(const XMPMetadata& given, const std::string& photoPath,
                                 const XMPMetadata* readBefore) {
  if (std::string refusal = sharedReadOnlyRefusal(photoPath); !refusal.empty())
    return failure(kWriteSharedReadOnly, std::move(refusal));
  if (std::string refusal = notAPhotoRefusal(photoPath); !refusal.empty())
    return failure(kWriteFailed, std::move(refusal));
  ForgetOnExit forget{photoPath};
  const std::string sidecarPath = sidecarPathForWriting(photoPath);
  SidecarPathLock lock(sidecarPath);
  if (!lock) return detail::lockRefused(sidecarPath, lock.refusal());
  std::optional<XMPMetadata> merged;
  if (readBefore) {
    merged = given;
    keepNewerValues(*merged, *readBefore, freshRecord(sharedSidecarManager(), photoPath));
  }
  const XMPMetadata& record = merged ? *merged : given;

  std::string error;
  const auto lines = sidecarPropertyLines(record, &error);
  if (!error.empty())
    return failure(kWriteUnwritableValue, "The XMP metadata cannot be written: " + error + ".");
  const std::string newText = fillSidecarTemplate(lines);
  if (!matchesPropertyLines(newText, lines)) {
    return failure(kWriteUnwritableValue,
                   "The XMP metadata cannot be written: a text value contains a double "
                   "quote that this sidecar format does not escape.");
  }

  const SidecarEditSource source = readForEdit(sidecarPath);
  std::string base;
  if (source.hasContent) {
    auto patched = mergeIntoExisting(record, newText, *source.text);
    if (!patched) return failure(kWriteNoDescription, structureMessage(sidecarPath), sidecarPath);
    base = std::move(*patched);
  } else if (source.existsButUnreadable) {
    return failure(source.unreadableStatus, source.unreadableMessage, sidecarPath);
  } else {
    base = newText;
  }
  std::optional<ToneCurveRequest> request;
  if (record.cameraRaw) request = toneCurveRequestFor(*record.cameraRaw);
  auto final = writeToneCurves(base, request);
  if (!final) return failure(kWriteNoDescription, structureMessage(sidecarPath), sidecarPath);
  return writeSidecarText(*final, sidecarPath);
}

SidecarWriteResult updateMetadata(XMPSidecarManager& manager, const std::string& photoPath,
                                  const std::function<void(XMPMetadata&)>& edit) {
  if (std::string refusal = sharedReadOnlyRefusal(photoPath); !refusal.empty())
    return failure(kWriteSharedReadOnly, std::move(refusal));
  if (std::string refusal = notAPhotoRefusal(photoPath); !refusal.empty())
    return failure(kWriteFailed, std::move(refusal));
  const std::string sidecarPath = sidecarPathForWriting(photoPath);
  // Held across the read and the write (which takes it again in this thread without waiting).
  SidecarPathLock lock(sidecarPath);
  if (!lock) return detail::lockRefused(sidecarPath, lock.refusal());
  XMPMetadata record = freshRecord(manager, photoPath).value_or(XMPMetadata{});
  edit(record);
  return writeMetadata(record, photoPath);
}

SidecarWriteResult writeOrientation(std::optional<int32_t> orientation, const std::string& photoPath) {
  if (std::string refusal = sharedReadOnlyRefusal(photoPath); !refusal.empty())
    return failure(kWriteSharedReadOnly, std::move(refusal));
  if (std::string refusal = notAPhotoRefusal(photoPath); !refusal.empty())
    return failure(kWriteFailed, std::move(refusal));
  ForgetOnExit forget{photoPath};
  const std::string sidecarPath = sidecarPathForWriting(photoPath);
  SidecarPathLock lock(sidecarPath);
  if (!lock) return detail::lockRefused(sidecarPath, lock.refusal());
  const SidecarEditSource source = readForEdit(sidecarPath);
  if (source.existsButUnreadable)
    return failure(source.unreadableStatus, source.unreadableMessage, sidecarPath);
  if (source.hasContent) {
    std::vector<TagAttribute> toSet;
    std::set<std::string> toRemove;
    if (orientation) {
      toSet.push_back({"\n                ", "tiff:Orientation", '"', std::to_string(*orientation)});
    } else {
      toRemove.insert("tiff:Orientation");
    }
    auto patched = patchDescription(*source.text, toSet, toRemove);
    if (!patched) {
      return failure(kWriteFailed,
                     "The rotation was not written: the sidecar " + pm::path::lastComponent(sidecarPath) +
                         " has no recognisable rdf:Description and is left as it is.",
                     sidecarPath);
    }
    return writeSidecarText(*patched, sidecarPath);
  }
  if (orientation) {
    return writeSidecarText(
        fillSidecarTemplate({"tiff:Orientation=\"" + std::to_string(*orientation) + "\""}), sidecarPath);
  }
  return {kWriteOk, {}, sidecarPath, 0};
}

SidecarWriteResult writeTextToSidecar(const std::string& text, const std::string& sidecarPath,
                                      const std::string& photoPath) {
  ForgetOnExit forget{photoPath};
  return writeSidecarText(text, sidecarPath);
}

SidecarWriteResult writeTextForPhoto(const std::string& text, const std::string& photoPath) {
  return writeTextToSidecar(text, sidecarPathForWriting(photoPath), photoPath);
}

SidecarDeleteResult deleteSidecars(const std::string& photoPath) {
  SidecarDeleteResult result;
  if (std::string refusal = sharedReadOnlyRefusal(photoPath); !refusal.empty()) {
    result.error = std::move(refusal);
    return result;
  }
  result.paths = captureSetFor(photoPath);
  // Held from the undo snapshot to the last removal, so that no write lands between them.
  const std::string writePath = sidecarPathForWriting(photoPath);
  SidecarPathLock writeLock(writePath);
  if (!writeLock) {
    result.error = "Could not delete " + pm::path::lastComponent(writePath) + ": " + writeLock.refusal();
    return result;
  }
  captureBeforeWrite(photoPath);
  for (const auto& path : result.paths) {
    SidecarPathLock lock(path);
    if (!lock) {
      result.error = "Could not delete " + pm::path::lastComponent(path) + ": " + lock.refusal();
      break;
    }
    if (!fileExists(path)) continue;
    std::string error;
    if (!deleteFile(path, &error)) {
      result.error = "Could not delete " + pm::path::lastComponent(path) + ": " + error;
      break;
    }
    ++result.deleted;
  }
  forgetCachedMetadata(photoPath);
  return result;
}

// ---- The undo switchboard ----

namespace {

struct CaptureHooks {
  std::mutex lock;
  UndoTransactionOpener opener;
  ImplicitCaptureHook implicitCapture;
};

CaptureHooks& captureHooks() {
  static auto* hooks = new CaptureHooks; // lives to the end of the process
  return *hooks;
}

thread_local SidecarUndoTransaction* currentTransaction = nullptr;

} // namespace

void setUndoTransactionOpener(UndoTransactionOpener opener) {
  auto& hooks = captureHooks();
  std::lock_guard guard(hooks.lock);
  hooks.opener = std::move(opener);
}

void setImplicitCaptureHook(ImplicitCaptureHook hook) {
  auto& hooks = captureHooks();
  std::lock_guard guard(hooks.lock);
  hooks.implicitCapture = std::move(hook);
}

std::shared_ptr<SidecarUndoTransaction> beginUndoTransaction(const std::string& title) {
  UndoTransactionOpener opener;
  {
    auto& hooks = captureHooks();
    std::lock_guard guard(hooks.lock);
    opener = hooks.opener;
  }
  if (!opener) return nullptr;
  return opener(title);
}

SidecarUndoTransaction* setThreadUndoCapture(SidecarUndoTransaction* transaction) {
  SidecarUndoTransaction* previous = currentTransaction;
  currentTransaction = transaction;
  return previous;
}

void restoreThreadUndoCapture(SidecarUndoTransaction* previous) {
  currentTransaction = previous;
}

void captureBeforeWrite(const std::string& photoPath) {
  if (currentTransaction) {
    currentTransaction->capture(photoPath);
    return;
  }
  ImplicitCaptureHook hook;
  {
    auto& hooks = captureHooks();
    std::lock_guard guard(hooks.lock);
    hook = hooks.implicitCapture;
  }
  if (hook) hook(photoPath);
}

std::string acrTwinPath(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  const auto dot = path.rfind('.');
  const std::size_t componentStart = slash == std::string::npos ? 0 : slash + 1;
  std::string stem = path;
  if (dot != std::string::npos && dot > componentStart) stem = path.substr(0, dot);
  return stem + ".acr";
}

std::vector<std::string> captureSetFor(const std::string& photoPath) {
  const std::string a = pm::path::normalized(sidecarPathForWriting(photoPath));
  const std::string b = pm::path::normalized(sidecarPathFor(photoPath));
  std::vector<std::string> paths{a};
  if (!pm::path::samePath(a, b)) paths.push_back(b);
  paths.push_back(acrTwinPath(b));
  return paths;
}

} // namespace pm::xmp
