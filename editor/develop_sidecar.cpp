// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a photo's develop from its sidecar, patching it back in, and the key rules.
#include "editor/develop_sidecar.h"

#include "browser/controllers/grid_coordinator.h"
#include "browser/services/browser_services.h"
#include "cache/develop_request.h"
#include "cache/develop_state.h"
#include "cache/multi_resolution_cache.h"
#include "decode/develop_map.h"
#include "decode/develop_slots.h"
#include "editor/camera_profile_data.h"
#include "editor/controller_services.h"
#include "foundation/filetypes.h"
#include "foundation/input_file.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "foundation/time.h"
#include "model/folder_manager.h"
#include "raw/icc_profile_list.h"
#include "raw/mgraw_colour.h"
#include "win/shell/l10n.h"
#include "xmp/embedded_xmp.h"
#include "xmp/namespaces.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"
#include "xmp/xmp_metadata.h"
#include "xmp/xmp_text.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

namespace pm::editor {

namespace {

// One mutex guards both replaceable functions below. All three are function-local statics, created
// at first use, so they do not depend on the initialisation order of other files.
std::mutex& sidecarSeamMutex() {
  static std::mutex m;
  return m;
}
// An empty function means the system clock is used.
std::function<double()>& clockSeam() {
  static std::function<double()> clock;
  return clock;
}
std::function<void(const std::string&)>& readHookSeam() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

bool sidecarStartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string sidecarString(const ns::Dict& develop, std::string_view key) {
  const ns::Any* value = develop.find(key);
  return value && value->kind == ns::Any::Kind::String ? value->text : std::string();
}

bool sidecarIsNumber(const ns::Any& value) {
  return value.kind == ns::Any::Kind::Bool || value.kind == ns::Any::Kind::Int ||
         value.kind == ns::Any::Kind::UInt || value.kind == ns::Any::Kind::Double;
}

bool isKnownLook(const std::string& id) {
  // A look is known when a display name can be found for it; an empty id is refused before the
  // lookup.
  return !id.empty() && pm::cache::lookDisplayName(id).has_value();
}

// The installed colour profile a stored name stands for; never for the names that assign none.
std::optional<std::string> installedProfilePath(const std::string& storedName) {
  // The name is normalised first because both the default test and the path lookup work on the
  // normalised form.
  const std::string name = pm::model::normalizeProfileName(storedName);
  if (pm::model::isDefaultIccProfileName(name)) return std::nullopt;
  return pm::model::iccProfilePathForName(name);
}

const char* const kSidecarNoDescription = "The sidecar has no rdf:Description to write into.";

std::string sidecarTr(const char* english) {
  return pm::l10n::tr(english);
}

} // namespace

namespace detail {
void setDevelopClock(std::function<double()> clock) {
  std::lock_guard lock(sidecarSeamMutex());
  clockSeam() = std::move(clock);
}
double developClockNow() {
  // The clock is copied under the lock and called after its release, so a replacement clock may
  // itself call setDevelopClock without deadlocking.
  std::function<double()> clock;
  {
    std::lock_guard lock(sidecarSeamMutex());
    clock = clockSeam();
  }
  return clock ? clock() : pm::time::now();
}
void setSidecarReadHook(std::function<void(const std::string&)> hook) {
  // An empty function removes the hook. writeDevelopOnto calls it between reading the sidecar and
  // writing it.
  std::lock_guard lock(sidecarSeamMutex());
  readHookSeam() = std::move(hook);
}
} // namespace detail

std::optional<std::string> readSidecarText(const std::string& photoPath) {
  // No value means either that there is no sidecar or that it could not be read as UTF-8;
  // developSourceRefusal tells the two apart.
  const std::optional<std::string> sidecar = pm::xmp::findSidecar(photoPath);
  if (!sidecar) return std::nullopt;
  return pm::xmp::readUtf8File(*sidecar);
}

std::string developSourceRefusal(const std::string& photoPath) {
  // The photo is tested before its sidecar, so a missing photo is reported as such. An empty
  // result means that both can be read, or that the photo simply has no sidecar.
  std::string error;
  if (const pm::InputFile photo = pm::InputFile::open(photoPath, &error); !photo) {
    if (photo.failure() == pm::InputFileFailure::NotRegular)
      return pm::path::isDirectory(photoPath) ? "a folder, not a photo" : "not a regular file";
    if (photo.openErrno() == ENOENT) return "no such photo";
    // glibc returns null for an error number it does not know; the text from opening the file is
    // used then.
    const char* reason = strerrordesc_np(photo.openErrno());
    return std::string("it cannot be read: ") + (reason ? reason : error.c_str());
  }
  const std::optional<std::string> sidecar = pm::xmp::findSidecar(photoPath);
  if (!sidecar || pm::xmp::readUtf8File(*sidecar)) return {};
  std::string bytes, why;
  // The text read failed, so the raw bytes are fetched to find out why: they are either not UTF-8
  // or refused for another reason. If even the bytes cannot be read, why holds that error.
  if (pm::readInputFile(*sidecar, bytes, &why))
    why = !pm::text::isValidUtf8(bytes) ? "it is not UTF-8 text" : pm::xmp::sidecarRefusal(*sidecar, &bytes);
  return "its sidecar " + pm::path::lastComponent(*sidecar) + " cannot be read" +
         (why.empty() ? "" : ": " + why);
}

std::optional<std::string> readDevelopText(const std::string& photoPath) {
  // A sidecar that exists decides the result even when it cannot be read: there is no fallback to
  // the photo's own packet, which could hold an older develop.
  if (const std::optional<std::string> sidecar = pm::xmp::findSidecar(photoPath))
    return pm::xmp::readUtf8File(*sidecar);
  // A RAW file without a sidecar yields nothing; its embedded packet is not consulted.
  if (pm::filetypes::isRawFile(photoPath)) return std::nullopt;
  return pm::xmp::embeddedXMPText(photoPath);
}

std::optional<std::string> xmpAttribute(std::string_view text, std::string_view qualifiedName) {
  // This form extracts the description's attributes on each call. For several lookups in one text,
  // extract them once and use the overload below.
  return xmpAttribute(pm::xmp::descriptionAttributes(text), qualifiedName);
}

std::optional<std::string> xmpAttribute(const std::vector<pm::xmp::TagAttribute>& attributes,
                                        std::string_view qualifiedName) {
  // The first attribute with the exact qualified name wins. If its references cannot be decoded,
  // the raw value is returned rather than nothing.
  for (const pm::xmp::TagAttribute& attribute : attributes) {
    if (attribute.name != qualifiedName) continue;
    // References are decoded as an XML reader decodes them, numeric ones included, so a value
    // written with escaped tab, LF or CR reads back unchanged.
    if (std::optional<std::string> decoded =
            pm::xmp::decodeEntities(attribute.value, pm::xmp::DecodeMode::attribute))
      return decoded;
    return attribute.value;
  }
  return std::nullopt;
}

std::string xmlEscapeAttribute(std::string_view value) {
  return pm::xmp::escapeXML(value);
}

std::string iccProfileNameForPath(const std::string& path) {
  if (path.empty()) return {};
  return pm::model::iccProfileNameForPath(path).value_or(std::string());
}

void AttributeEdits::set(const std::string& name, std::string_view value) {
  // The value is escaped here, so callers pass plain text; an already escaped "&amp;" would be
  // escaped twice.
  toSet.push_back(pm::xmp::TagAttribute{std::string(), name, '"', xmlEscapeAttribute(value)});
}

void AttributeEdits::setOrRemove(const std::string& name, std::string_view value) {
  // Uses the attributes already extracted when there are some and otherwise extracts them from the
  // text.
  const std::optional<std::string> current =
      attributes ? xmpAttribute(*attributes, name) : xmpAttribute(text, name);
  if (!value.empty()) {
    // An equal value records no edit. This keeps the edit set empty for an unchanged develop, so
    // the sidecar need not be patched for it.
    if (!current || *current != value) set(name, value);
  } else if (current) {
    toRemove.insert(name);
  }
}

bool isTransferableKey(std::string_view key) {
  // Keys that stay with their photo when a develop is carried over to another one.
  static const std::set<std::string, std::less<>> kStaying = {
      "cr.negative",  "cr.source", "cr.colorSpace", "cr.container",     "cr.nodeColorSpace",
      "cr.nodeGamma", "cr.masks",  "cr.spots",      "cr.maskLimitsNode"};
  if (sidecarStartsWith(key, "pm.")) return false;
  // Only the R, G and B curves stay. The master curve and the "cr.tcL.", "cr.tcLa." and "cr.tcLb."
  // curves are transferable.
  if (sidecarStartsWith(key, "cr.tcR.") || sidecarStartsWith(key, "cr.tcG.") ||
      sidecarStartsWith(key, "cr.tcB."))
    return false;
  return kStaying.find(key) == kStaying.end();
}

ns::Dict mergeTransferable(const ns::Dict& base, const ns::Dict& incoming) {
  ns::Dict result;
  // This is a replacement, not an overlay. If base has cr.source and cr.adj.3, and incoming has
  // cr.negative and cr.adj.5, the result holds base's cr.source and incoming's cr.adj.5; base's
  // cr.adj.3 is gone.
  for (const auto& [key, value] : base)
    if (!isTransferableKey(key)) result.set(key, value);
  for (const auto& [key, value] : incoming)
    if (isTransferableKey(key)) result.set(key, value);
  // The three lens keys move as one. When incoming has no cr.lensOn, base's three are restored,
  // and a cr.lensName that incoming carried alone is erased if base has none, so no lens is mixed
  // from two photos.
  if (!incoming.contains("cr.lensOn")) {
    for (const char* key : {"cr.lensOn", "cr.lensName", "cr.lensAuto"}) {
      if (const ns::Any* kept = base.find(key))
        result.set(key, *kept);
      else
        result.erase(key);
    }
  }
  // A develop that carries no bypass bits leaves the sections switched off in base as they were.
  if (!incoming.contains("cr.bypass"))
    if (const ns::Any* bypass = base.find("cr.bypass")) result.set("cr.bypass", *bypass);
  return result;
}

void dropNegativeAndChannelCurves(ns::Dict& develop) {
  std::vector<std::string> doomed;
  for (const auto& [key, value] : develop)
    if (!isTransferableKey(key) && (key == "cr.negative" || sidecarStartsWith(key, "cr.tc")))
      doomed.push_back(key);
  for (const std::string& key : doomed) develop.erase(key);
}

namespace {

// The develop of a scanned sidecar: its one reading, built into the develop by the rules every road
// shares (cache::developOf). info receives JWDevelopSettingsFromSidecar's report. A white balance
// in kelvin is read through the photo's as-shot white (daylight when no photo is named).
ns::Dict developFromScan(const pm::xmp::XmpScan* scan, ns::Dict& info, const std::string& photoPath = {}) {
  // The record has to outlive the developOf call, which receives a pointer to it. Without a scan
  // the pointer is null and the develop is built from no record at all.
  std::optional<pm::xmp::DevelopRecord> record;
  if (scan) record = pm::xmp::developRecordOf(*scan);
  pm::cache::DevelopLookups lookups;
  lookups.installedProfile = installedProfilePath;
  pm::decode::JWDevelopXMPReport report;
  ns::Dict develop = pm::cache::developOf(record ? &*record : nullptr, photoPath, lookups, &report);
  info = pm::decode::JWDevelopReportDict(report);
  return develop;
}

} // namespace

ns::Dict developFromSidecar(const std::optional<std::string>& sidecarText, const std::string& photoPath) {
  ns::Dict info;
  // An empty text is treated like a missing one, and no photo is named for the white balance.
  if (!sidecarText || sidecarText->empty()) return developFromScan(nullptr, info);
  const pm::xmp::XmpScan scan = pm::xmp::scanXmpText(*sidecarText);
  return developFromScan(&scan, info, photoPath);
}

std::optional<pm::decode::JWAsShotWhite> photoAsShotWhite(const std::string& photoPath) {
  // The extension is tested first, so other formats cost no file load.
  if (pm::path::lowercaseExtension(photoPath) != "dng") return std::nullopt;
  const JWCameraProfileRef dng = JWCameraProfileLoad(photoPath);
  if (!dng) return std::nullopt;
  // A white given directly as x, y is preferred. A neutral is converted only when the file also
  // has a colour matrix, which the conversion needs.
  std::optional<mgraw::XY> white = dng->colour.asShotWhiteXY;
  if (!white && dng->colour.asShotNeutral && mgraw::hasColorMatrix(dng->colour))
    white = mgraw::xyFromNeutral(dng->colour, *dng->colour.asShotNeutral);
  if (!white) return std::nullopt;
  const mgraw::TemperatureTint t = mgraw::temperatureFromXY(*white);
  // A temperature that is zero, negative, NaN or infinite makes the whole result empty, while a
  // tint that is not finite only falls back to 0 and the temperature is kept.
  if (!(t.kelvin > 0) || !std::isfinite(t.kelvin)) return std::nullopt;
  return pm::decode::JWAsShotWhite{t.kelvin, std::isfinite(t.tint) ? t.tint : 0};
}

namespace {

// Creates the photo's sidecar from its metadata record; "" or the refusal.
std::string createSidecar(const std::string& photoPath) {
  // A photo without a metadata record starts from an empty one, so a sidecar can still be made.
  pm::xmp::XMPMetadata record =
      pm::xmp::sharedSidecarManager().metadataCopy(photoPath, std::nullopt).value_or(pm::xmp::XMPMetadata{});
  // The clock is read once so that the three dates agree exactly.
  const double now = detail::developClockNow();
  if (!record.basic) record.basic.emplace();
  record.basic->modifyDate = now;
  record.basic->metadataDate = now;
  record.metadataDate = now;
  const pm::xmp::SidecarWriteResult result = pm::xmp::writeMetadata(record, photoPath);
  if (result.status != pm::xmp::kWriteOk) return result.message;
  return {};
}

// The edits of the program's own fields, computed against the converted text.
AttributeEdits ownFieldEdits(const pm::xmp::XmpScan& scan, const ns::Dict& develop) {
  AttributeEdits edits;
  edits.text = scan.text;
  // The attributes are stored in the edits as well, so the setOrRemove calls below reuse them
  // instead of extracting them again.
  const std::vector<pm::xmp::TagAttribute>& attributes =
      edits.attributes.emplace(pm::xmp::descriptionAttributes(scan));

  const std::string look = sidecarString(develop, "cr.look");
  const std::optional<std::string> currentLook = xmpAttribute(attributes, "crs:JWLook");
  // A look unknown to this program is neither written nor removed. Only when the develop names no
  // known look and the sidecar does is the field cleared, so a foreign value stays as it was.
  if (isKnownLook(look)) {
    if (!currentLook || *currentLook != look) edits.set("crs:JWLook", look);
  } else if (currentLook && isKnownLook(*currentLook)) {
    edits.toRemove.insert("crs:JWLook");
  }

  // The camera-profile field names the camera profile in use (the develop writer's); the
  // assigned ICC profile's name lives in the program's own field, and one an older write left
  // in the camera-profile field goes.
  const std::optional<std::string> currentProfile = xmpAttribute(attributes, "crs:CameraProfile");
  // All three conditions matter: a value that does not resolve to an installed ICC profile may be
  // a genuine camera profile and has to stay.
  if (currentProfile && sidecarString(develop, "cr.profile").empty() && installedProfilePath(*currentProfile))
    edits.toRemove.insert("crs:CameraProfile");

  const std::string plugin = sidecarString(develop, "cr.ofxPlugin");
  // Parameters and the off switch mean nothing without a plugin, so an empty plugin name removes
  // all three fields.
  edits.setOrRemove("crs:JWOFXPlugin", plugin);
  edits.setOrRemove("crs:JWOFXParams",
                    plugin.empty() ? std::string() : sidecarString(develop, "cr.ofxParams"));
  const ns::Any* on = develop.find("cr.ofxOn");
  // Only an explicit zero counts as off. A missing switch means on and is written as no attribute,
  // so "False" is the one value this field gets here.
  const bool off = !plugin.empty() && on && sidecarIsNumber(*on) && on->doubleValue() == 0.0;
  edits.setOrRemove("crs:JWOFXEnabled", off ? "False" : "");

  std::string negative = sidecarString(develop, "cr.negative");
  // An empty JSON object stands for no negative settings and removes the field as an empty text
  // does.
  if (negative == "{}") negative.clear();
  edits.setOrRemove("crs:JWNegative", negative);
  return edits;
}

// Runs an edit of the photo's sidecar (its refusal, or "") with the sidecar's lock held from the
// read to the replace, so that a rating or label written meanwhile by another thread or process is
// not overwritten with the text read before it. The writers the edit calls take the same lock
// again on this thread without waiting. A read-only photo or one gone from the disk is refused.
template <class Edit> std::string underSidecarLock(const std::string& photoPath, const Edit& edit) {
  if (pm::xmp::isInReadOnlySharedFolder(photoPath)) return sidecarTr("This photo is read-only.");
  if (!pm::path::exists(photoPath)) return sidecarTr("The photo is no longer on disk");
  if (std::string refusal = pm::xmp::notAPhotoRefusal(photoPath); !refusal.empty()) return refusal;
  // The lock is taken on the path a write would use, so it also covers a sidecar that does not
  // exist yet.
  const std::string lockPath = pm::xmp::sidecarPathForWriting(photoPath);
  pm::xmp::SidecarPathLock lock(lockPath);
  if (!lock) return pm::xmp::detail::lockRefused(lockPath, lock.refusal()).message;
  // The edit's result is returned while lock is still in scope; the release comes after the
  // replace.
  return edit();
}

// writeDevelopToSidecar, under the sidecar's lock (underSidecarLock); known, when given, is a scan
// of the sidecar text the caller read the develop from under that lock (so the sidecar still holds
// that text and is not read again), with knownInfo the develop reader's report on it.
std::string writeDevelopOnto(const std::string& photoPath, const ns::Dict& develop,
                             const pm::xmp::XmpScan* known, const ns::Dict* knownInfo = nullptr,
                             bool markEdited = false) {
  std::optional<std::string> current;
  if (!known) current = readSidecarText(photoPath);
  {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard guard(sidecarSeamMutex());
      // The hook is copied under the mutex and run after its release, so it may change the hook or
      // the clock itself.
      hook = readHookSeam();
    }
    if (hook) hook(photoPath);
  }
  if (!known && !current) {
    // A missing sidecar is created from the metadata record and read back, so the steps below
    // always patch an existing text. The cached metadata is dropped in between because it predates
    // the new file.
    if (std::string refusal = createSidecar(photoPath); !refusal.empty()) return refusal;
    pm::xmp::forgetCachedMetadata(photoPath);
    current = readSidecarText(photoPath);
    if (!current) return sidecarTr("The sidecar could not be read back.");
  }

  const std::string_view currentText = known ? known->text : std::string_view(*current);
  std::optional<pm::xmp::XmpScan> own;
  // The scan borrows its text, so current has to live as long as own does. When the caller
  // supplied a scan, neither is filled.
  const pm::xmp::XmpScan& scan = known ? *known : own.emplace(pm::xmp::scanXmpText(currentText, true));
  ns::Dict info = known && knownInfo ? *knownInfo : ns::Dict();
  // The report is needed for the stored ICC name below. It is worked out here only if the caller
  // did not hand over both the scan and its report.
  if (!known || !knownInfo) pm::decode::JWDevelopSettingsFromSidecar(scan, &info);
  // The assigned profile's name; a name whose profile is not installed here stays as written.
  std::string iccName = iccProfileNameForPath(sidecarString(develop, "cr.icc"));
  if (const std::string written = info.get("iccName").stringValue();
      iccName.empty() && !written.empty() && !installedProfilePath(written))
    iccName = written;
  // The develop is passed in its whole form, with absent masks and spots as empty texts. No result
  // means that the text has no description to hold the fields.
  std::optional<std::string> converted = pm::decode::JWWriteDevelopIntoXMPText(
      scan, asWholeDevelop(develop), iccName, pm::decode::JWPhotoWhiteOf(photoPath));
  if (!converted) return sidecarTr(kSidecarNoDescription);
  std::string text = std::move(*converted);
  // Each step below reads the scan of the text the step before it made, scanned once when it
  // changed (a scan borrows its text: it is made again right after every change).
  std::optional<pm::xmp::XmpScan> made;
  // When the conversion changed nothing, the first scan still fits and is used again.
  const pm::xmp::XmpScan* at = text == currentText ? &scan : &made.emplace(pm::xmp::scanXmpText(text, true));
  // Replacing text ends the life of what the old scan borrowed, so the next text has to be
  // finished before this is called; taking it by value ensures that.
  auto take = [&](std::string next) {
    text = std::move(next);
    at = &made.emplace(pm::xmp::scanXmpText(text, true));
  };

  if (AttributeEdits edits = ownFieldEdits(*at, develop); !edits.empty()) {
    // Other spellings of the edited fields are dealt with before the patch, so that one field does
    // not end up in the description twice.
    pm::xmp::removeOtherSpellings(edits.toSet, edits.toRemove);
    std::optional<std::string> patched = pm::xmp::patchDescription(*at, edits.toSet, edits.toRemove);
    if (!patched) return sidecarTr(kSidecarNoDescription);
    take(std::move(*patched));
  }

  const std::string chain = sidecarString(develop, "pm.chain");
  // The old chain is read from the text as converted so far. An equal chain is not written again,
  // so it causes no change by itself.
  const std::string oldChain = pm::decode::JWChainFromXMP(*at).value_or(std::string());
  if (!chain.empty() && chain != oldChain) {
    std::optional<std::string> withChain = pm::decode::JWWriteChainIntoXMP(chain, *at);
    if (!withChain) return sidecarTr(kSidecarNoDescription);
    take(std::move(*withChain));
  } else if (chain.empty() && !oldChain.empty()) {
    const std::optional<std::string> without =
        pm::xmp::patchDescription(*at, {}, {"vorsk:Chain", "vorsk:ChainHash", "vorsk:ChainVersion"});
    // The removal counts only if the text changed and no chain can be read from it any more.
    // Otherwise the text stays as it was and the log says so; the other edits still go on.
    if (without && *without != text && !pm::decode::JWChainFromXMP(*without).value_or(std::string()).size())
      take(*without);
    else
      pm::log::write("app", "EDITOR: vorsk:Chain of " + pm::path::lastComponent(photoPath) +
                                " not removable (element form): left");
  }

  // An unchanged text ends here, before the date is stamped, so saving the same develop again does
  // not touch the file.
  if (text == currentText) return {};

  // A change of the develop's fields marks the photo edited, as a new sidecar's template does,
  // also in a sidecar that held only other metadata (a rating, a label) before.
  if (std::string marked; markEdited && !pm::decode::JWXMPReadProperty(*at, pm::xmp::ns::kDevelopSettings,
                                                                       "HasSettings", marked)) {
    // Other spellings of the flag are removed before it is set. If setting it fails, the text
    // simply stays without the flag and the write continues.
    const std::string unmarked = pm::decode::JWXMPRemoveProperties(
        *at, pm::xmp::ns::kDevelopSettings, pm::xmp::otherDevelopSpellings("HasSettings"));
    if (unmarked != text) take(unmarked);
    if (pm::decode::JWXMPSetProperties(*at, pm::xmp::ns::kDevelopSettings, pm::xmp::ns::kDevelopPrefix,
                                       {{"HasSettings", "True"}}, marked))
      take(std::move(marked));
  }

  // The date is set last, since a new stamp would otherwise make every text look changed in the
  // comparison above.
  const std::string stamp = pm::time::isoStringWithMillis(detail::developClockNow());
  const std::vector<pm::xmp::TagAttribute> date = {{std::string(), "xmp:ModifyDate", '"', stamp}};
  std::set<std::string> undated;
  pm::xmp::removeOtherSpellings(date, undated);
  std::optional<std::string> dated = pm::xmp::patchDescription(*at, date, undated);
  if (!dated) return sidecarTr(kSidecarNoDescription);

  // Up to here the existing file has not been altered, so a refusal in an earlier step leaves its
  // content alone. The cached metadata is dropped only after a successful write.
  const pm::xmp::SidecarWriteResult result = pm::xmp::writeTextForPhoto(*dated, photoPath);
  if (result.status != pm::xmp::kWriteOk) return result.message;
  pm::xmp::forgetCachedMetadata(photoPath);
  return {};
}

} // namespace

bool canOpen(const std::string& path, std::string* message) {
  // Stays null when no rule refuses the path. The checks run in order and the first one that
  // applies supplies the message.
  const char* refusal = nullptr;
  if (path.empty())
    refusal = "No photo is selected.";
  else if (pm::filetypes::isMediaFile(path))
    refusal = "The editor does not open videos or audio files.";
  else if (pm::filetypes::isVectorDocument(path))
    refusal = "The editor does not open vector or page documents.";
  else if (detail::controllerServices().isShadowedPath(path))
    refusal = "The disk of this photo is not connected: reconnect it to edit.";
  // The message is set on success too, to an empty text, so a caller's earlier refusal does not
  // linger.
  if (message) *message = refusal ? pm::l10n::tr(refusal) : std::string();
  return refusal == nullptr;
}

std::string writeDevelopToSidecar(const std::string& photoPath, const ns::Dict& develop) {
  return underSidecarLock(photoPath, [&] { return writeDevelopOnto(photoPath, develop, nullptr); });
}

SidecarFileState sidecarFileState(const std::string& photoPath) {
  SidecarFileState state;
  const std::string path = pm::xmp::sidecarPathForWriting(photoPath);
  state.exists = pm::xmp::fileExists(path);
  // A state with exists set but no bytes means that the file is there and could not be read;
  // restoreSidecarFile refuses to work from such a state.
  if (std::string bytes; state.exists && pm::xmp::readFileBytes(path, bytes, 0))
    state.bytes = std::move(bytes);
  return state;
}

std::string restoreSidecarFile(const std::string& photoPath, const SidecarFileState& was,
                               const SidecarFileState& expected) {
  // Without the bytes of both states it could neither put the old content back nor tell whether
  // the file had changed.
  if ((was.exists && !was.bytes) || (expected.exists && !expected.bytes))
    return "the sidecar could not be read";
  return underSidecarLock(photoPath, [&]() -> std::string {
    // Compared under the lock, so nothing can slip in between the check and the write from a
    // writer that takes the same lock. If a rating was saved after the expected state was taken,
    // the bytes differ and the restore is refused.
    if (!(sidecarFileState(photoPath) == expected)) return "the sidecar was changed meanwhile";
    const std::string path = pm::xmp::sidecarPathForWriting(photoPath);
    // Three cases: earlier bytes are written back; a file that did not exist before is deleted;
    // and if there was none before or now, nothing happens.
    if (was.bytes) {
      const pm::xmp::SidecarWriteResult result = pm::xmp::writeTextToSidecar(*was.bytes, path, photoPath);
      if (result.status != pm::xmp::kWriteOk) return result.message;
    } else if (expected.exists) {
      pm::xmp::SidecarWriteScope scope(path, {});
      std::string error;
      if (!pm::xmp::deleteFile(path, &error)) return error;
      // The scope is committed only after the deletion succeeded; a failure returns before this.
      scope.commit();
      pm::xmp::forgetCachedMetadata(photoPath);
    }
    return {};
  });
}

namespace {

// Whether two develops differ in more than their layer chain (a chain edit alone keeps every
// other tag of the sidecar as it was).
bool fieldsDiffer(const ns::Dict& a, const ns::Dict& b) {
  // Works on copies, so the callers' develops keep their chain.
  ns::Dict x = a, y = b;
  x.erase("pm.chain");
  y.erase("pm.chain");
  return !(x == y);
}

} // namespace

std::string updateDevelopInSidecar(const std::string& photoPath, const DevelopChange& change,
                                   std::optional<SidecarFileState>* written) {
  // The change function runs with the sidecar's lock held and gets the develop as it is on disk
  // now, so edits from several writers build on each other. A slow change makes the other writers
  // wait.
  return underSidecarLock(photoPath, [&] {
    const auto write = [&] {
      // The sidecar is read and scanned once, for the develop read and for the write; without one
      // (or with an empty one) the develop comes from the photo's own packet and the write makes
      // the sidecar.
      const std::optional<std::string> sidecar = readSidecarText(photoPath);
      if (!sidecar || sidecar->empty())
        return writeDevelopOnto(
            photoPath, change(developFromSidecar(sidecar ? sidecar : readDevelopText(photoPath), photoPath)),
            nullptr);
      // The scan borrows the text in sidecar, which lives until this inner function returns.
      const pm::xmp::XmpScan scan = pm::xmp::scanXmpText(*sidecar, true);
      ns::Dict info;
      const ns::Dict before = developFromScan(&scan, info, photoPath);
      const ns::Dict next = change(before);
      // Handing over the scan and its report spares a second read. The last argument asks for the
      // edited mark only if something other than the chain changed.
      return writeDevelopOnto(photoPath, next, &scan, &info, fieldsDiffer(before, next));
    };
    std::string error = write();
    // The state is taken before the lock is released, so it describes this write's own result and
    // can later serve as the expected state of a restore.
    if (error.empty() && written) *written = sidecarFileState(photoPath);
    return error;
  });
}

namespace {

// The prefix of an indexed array's key ("cr.tc." of "cr.tc.12" and "cr.tc.n"); empty for other
// keys and for the slots, whose elements are edited one by one.
std::string_view arrayPrefixOf(std::string_view key) {
  // The result is a view into key and is valid only as long as the key's text is. "cr.tc.12" gives
  // "cr.tc.", while "cr.look" and a key ending in a dot give an empty view.
  const size_t dot = key.rfind('.');
  if (dot == std::string_view::npos || dot + 1 >= key.size()) return {};
  const std::string_view tail = key.substr(dot + 1);
  const bool index = tail == "n" || tail.find_first_not_of("0123456789") == std::string_view::npos;
  const std::string_view prefix = key.substr(0, dot + 1);
  return index && prefix != "cr.adj." ? prefix : std::string_view();
}

void eraseArray(ns::Dict& develop, std::string_view prefix) {
  // Callers pass a prefix that is not empty, since an empty one would match every key that belongs
  // to no array.
  std::vector<std::string> doomed;
  for (const auto& [key, value] : develop)
    if (arrayPrefixOf(key) == prefix) doomed.push_back(key);
  for (const std::string& key : doomed) develop.erase(key);
}

} // namespace

ns::Dict developWithEdits(const ns::Dict& current, const ns::Dict& base, const ns::Dict& edited) {
  // A three-way merge: what changed between base and edited is applied to current. If current
  // gained a new cr.look meanwhile and the edit touched only cr.adj.3, both changes are in the
  // result.
  ns::Dict result = current;
  std::set<std::string, std::less<>> arrays; // arrays edited: taken whole
  for (const auto& [key, value] : edited) {
    const ns::Any* before = base.find(key);
    // A key the edit left alone is skipped, so a newer value in current is not put back to the old
    // one.
    if (before && *before == value) continue;
    if (const std::string_view prefix = arrayPrefixOf(key); !prefix.empty())
      arrays.emplace(prefix);
    else
      result.set(key, value);
  }
  for (const auto& [key, value] : base) {
    // A key in base but not in edited was removed by the edit, so it is removed from current as
    // well.
    if (edited.contains(key)) continue;
    if (const std::string_view prefix = arrayPrefixOf(key); !prefix.empty())
      arrays.emplace(prefix);
    else
      result.erase(key);
  }
  for (const std::string& prefix : arrays) {
    // Mixing points of two curves would give a curve nobody made, so the array is cleared before
    // the edited one is copied. If the edit shortened it from six numbers to four, elements 4 and
    // 5 do not remain; if it removed the array, nothing is copied back.
    eraseArray(result, prefix);
    for (const auto& [key, value] : edited)
      if (arrayPrefixOf(key) == prefix) result.set(key, value);
  }
  return result;
}

bool isTextDevelopKey(std::string_view key) {
  // A key added here is also accepted by isDevelopKey, which asks this function first.
  static const std::set<std::string, std::less<>> kTexts = {
      "cr.lutPath",   "cr.lutName",    "cr.lutInputSpace", "cr.lutInputGamma", "cr.lensName",
      "cr.masks",     "cr.spots",      "cr.profile",       "cr.profileLook",   "cr.nodeColorSpace",
      "cr.nodeGamma", "cr.colorSpace", "cr.source",        "cr.look",          "cr.icc",
      "cr.ofxPlugin", "cr.ofxParams",  "cr.negative",      "pm.chain"};
  return kTexts.count(key) != 0;
}

bool isDevelopKey(std::string_view key) {
  if (isTextDevelopKey(key)) return true;
  static const std::set<std::string, std::less<>> kNumbers = {
      "cr.tcABLink", "cr.wheels", "cr.hslOn",    "cr.bypass",         "cr.ph",
      "cr.pc",       "cr.print",  "cr.cmyk",     "cr.denoise",        "cr.straighten",
      "cr.cropL",    "cr.cropT",  "cr.cropR",    "cr.cropB",          "cr.lutDomain",
      "cr.lutOn",    "cr.lensOn", "cr.lensAuto", "cr.maskLimitsNode", "cr.ofxOn"};
  if (kNumbers.count(key) != 0) return true;
  if (key.starts_with("cr.adj.")) {
    const std::string_view index = key.substr(7);
    if (index == "n") return true;
    // At most three digits reach std::stoi, so it cannot overflow or throw on a stray character.
    if (index.empty() || index.size() > 3 || index.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    // With 101 slots, "cr.adj.100" is a develop key and "cr.adj.101" is not.
    return std::stoi(std::string(index)) < pm::editor::kDevelopSlotCount;
  }
  // A key that is not an indexed one gives an empty prefix, which equals none of the names below.
  const std::string_view prefix = arrayPrefixOf(key);
  for (std::string_view array :
       {"cr.tc.", "cr.tcR.", "cr.tcG.", "cr.tcB.", "cr.tcL.", "cr.tcLa.", "cr.tcLb.", "cr.cw.", "cr.hsl."})
    if (prefix == array) return true;
  return false;
}

std::string developArrayOf(std::string_view key) {
  if (key.empty()) return {};
  // By its name ("cr.tc") or its prefix ("cr.tc."), or by any of its keys.
  const std::string prefix = key.back() == '.' ? std::string(key) : std::string(key) + ".";
  // "cr.tc" and "cr.tc." both lead to "cr.tc.n" and match here. "cr.tc.5" would need "cr.tc.5.n",
  // which is no develop key, and gets its prefix from the last line. "cr.adj" matches neither way,
  // as slots are not handled as a whole array.
  if (const std::string count = prefix + "n"; isDevelopKey(count) && arrayPrefixOf(count) == prefix)
    return prefix;
  return isDevelopKey(key) ? std::string(arrayPrefixOf(key)) : std::string();
}

void removeDevelopKey(ns::Dict& develop, std::string_view key) {
  // Any key of an array removes the whole array: "cr.tc.5" takes the count and all the other
  // points with it.
  if (const std::string array = developArrayOf(key); !array.empty()) {
    eraseArray(develop, array);
  } else if (key == "cr.lutPath" || key == "cr.lutName") {
    // The writer keeps a LUT while either text names one: both go, with what applied to that LUT.
    develop.set("cr.lutPath", ns::Any(std::string()));
    develop.set("cr.lutName", ns::Any(std::string()));
    for (const char* setting : {"cr.lutDomain", "cr.lutOn", "cr.lutInputSpace", "cr.lutInputGamma"})
      develop.erase(setting);
  } else if (key == "cr.lensOn") {
    // Off is stored as a number rather than by erasing the key, because an absent cr.lensOn makes
    // mergeTransferable keep the lens of the base.
    develop.set("cr.lensOn", ns::Any(0.0));
  } else if (key == "cr.masks" || key == "cr.spots") {
    // An empty text states that there are none, the same form asWholeDevelop gives to absent ones.
    develop.set(key, ns::Any(std::string()));
  } else {
    develop.erase(key);
  }
}

ns::Dict asWholeDevelop(const ns::Dict& develop) {
  ns::Dict whole = develop;
  // A value of another kind under these keys is replaced by an empty text as well, so the writer
  // finds a text in both.
  for (const char* key : {"cr.masks", "cr.spots"})
    if (const ns::Any* value = whole.find(key); !value || value->kind != ns::Any::Kind::String)
      whole.set(key, ns::Any(std::string()));
  return whole;
}

void developChanged(const std::string& photoPath) {
  // Without a running browser there are no services to tell, and the call does nothing.
  if (!pm::browser::detail::isRunning()) return;
  pm::browser::Services& s = pm::browser::services();
  // The cached metadata goes first, so that the refreshes triggered below do not pick up the old
  // record.
  pm::xmp::forgetCachedMetadata(photoPath);
  if (s.cache) s.cache->invalidateCache(photoPath, true, false, "develop");
  if (s.folderManager) s.folderManager->sidecarsChanged({photoPath});
  if (pm::browser::GridCoordinator* grid = pm::browser::GridCoordinator::shared()) {
    // The grid drops what it had loaded for the photo before it refreshes it, as the refresh could
    // otherwise show the old values.
    grid->forgetLoadedXMP(photoPath);
    grid->refreshPhoto(photoPath);
  }
}

} // namespace pm::editor
