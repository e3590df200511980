// SPDX-License-Identifier: GPL-3.0-or-later
// Media facts: the process-wide memory, media.json, the probe through the media reader, and the
// display texts of codecs, HDR transfers and durations.
#include "decode/media_facts.h"

#include "decode/document_pages.h"
#include "decode/file_stamp.h"
#include "foundation/atomic_write.h"
#include "foundation/compat/ns_strings.h"
#include "foundation/compat/number_conversion.h"
#include "foundation/filetypes.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "platform/media_frames.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace pm::decode {
namespace media_facts_detail {

// media.json holds a few hundred bytes; anything far larger is not ours and is not read.
constexpr uint64_t kMediaJsonMaxBytes = 1 << 20;

struct CodecName {
  const char* code;
  const char* name;
};
// Codes are in lower case because codecDisplayName lowers its input before comparing. Codes
// shorter than four characters keep their padding, as "aac " does.
constexpr CodecName kCodecNames[] = {
    {"avc1", "H.264"},
    {"avc3", "H.264"},
    {"h264", "H.264"},
    {"x264", "H.264"},
    {"hvc1", "HEVC"},
    {"hev1", "HEVC"},
    {"dvh1", "HEVC"},
    {"dvhe", "HEVC"},
    {"hevc", "HEVC"},
    {"h265", "HEVC"},
    {"apco", "ProRes 422 Proxy"},
    {"apcs", "ProRes 422 LT"},
    {"apcn", "ProRes 422"},
    {"apch", "ProRes 422 HQ"},
    {"ap4h", "ProRes 4444"},
    {"ap4x", "ProRes 4444 XQ"},
    {"aprn", "ProRes RAW"},
    {"aprh", "ProRes RAW"},
    {"av01", "AV1"},
    {"mp4v", "MPEG-4"},
    {"m4s2", "MPEG-4"},
    {"jpeg", "Motion JPEG"},
    {"mjpg", "Motion JPEG"},
    {"aac ", "AAC"},
    {".mp3", "MP3"},
    {"lpcm", "PCM"},
    {"alac", "ALAC"},
    {"flac", "FLAC"},
    {"ac-3", "AC-3"},
    {"ec-3", "E-AC-3"},
    {"opus", "Opus"},
};

// Facts count only for the same content version, size and write time. The time is compared within
// a millisecond, because nanoseconds turned into seconds in a double, and then into JSON text,
// need not come back exactly. Raising the revision that new facts carry means changing the number
// here as well, or fresh facts would never be current.
bool isCurrent(const MediaFacts& facts, const FileStamp& stamp) {
  return facts.revision == 1 && std::fabs(facts.sourceModified - double(stamp.lastWriteNs) / 1e9) < 0.001 &&
         facts.sourceSize == int64_t(stamp.size);
}

// A JSON number truncated toward zero into [low, high]; none when it is outside, so a damaged
// file is ignored rather than read as some other value.
std::optional<int64_t> truncatedNumber(const vxjson::JsonValue* value, double low, double high) {
  if (!value || value->kind != vxjson::JsonValue::Kind::Number) return std::nullopt;
  const double x = std::trunc(value->number);
  // Written as a negated range test so that NaN, which fails both comparisons, is refused as well.
  // The bounds apply after truncation: 2147483647.9 still fits a limit of 2147483647.
  if (!(x >= low && x <= high)) return std::nullopt;
  return ns::detail::saturatingCast<int64_t>(x);
}

// Halves away from zero, kept within the 32-bit range.
int32_t roundedInt32(double value) {
  // NaN fails this comparison and gives 0, as does anything at or below the lower limit; values
  // too large are left to the saturating cast.
  if (!(value > -2147483648.0)) return 0;
  return ns::detail::saturatingCast<int32_t>(std::round(value));
}

// Builds the log text, such as "clip.mov — 1:05 · 1920×1080 · HEVC · HDR (HLG)". Parts that are
// not known are left out together with their separator.
std::string summaryLine(const std::string& path, const MediaFacts& facts, bool audio) {
  std::string line = pm::path::lastComponent(path) + " — " + mediaDurationText(facts.duration);
  if (facts.width > 0) line += " · " + std::to_string(facts.width) + "×" + std::to_string(facts.height);
  if (facts.codec) line += " · " + *facts.codec;
  if (const auto label = hdrDisplayLabel(facts)) line += " · " + *label;
  if (audio) line += facts.hasArtwork ? " · cover" : " · no cover";
  return line;
}

} // namespace media_facts_detail

MediaFactsStore& MediaFactsStore::shared() {
  // Lives for the whole process, never destroyed, so late callers at exit stay safe.
  static MediaFactsStore* store = new MediaFactsStore();
  return *store;
}

// A thread that has already copied the earlier provider finishes its call with that one.
void MediaFactsStore::setMediaJsonPathProvider(MediaJsonPathProvider provider) {
  std::lock_guard lock(mutex_);
  provider_ = std::move(provider);
}

// Returns a copy, so that callers run the provider without the lock. A provider may therefore be
// running in several threads at once.
MediaJsonPathProvider MediaFactsStore::mediaJsonPathProvider() const {
  std::lock_guard lock(mutex_);
  return provider_;
}

std::optional<MediaFacts> MediaFactsStore::lookup(const std::string& path) const {
  // The key is made before locking, which keeps path work out of the critical section. remember
  // makes it the same way, so different spellings that share a key share one entry.
  const std::string key = pm::path::key(path);
  std::lock_guard lock(mutex_);
  const auto found = facts_.find(key);
  if (found == facts_.end()) return std::nullopt;
  return found->second;
}

void MediaFactsStore::remember(const std::string& path, const MediaFacts& facts) {
  std::string key = pm::path::key(path);
  std::lock_guard lock(mutex_);
  // Emptying everything loses no facts for good: mediaFacts reads or probes them again when next
  // asked. The test comes before the insertion, so the facts being stored survive it.
  if (facts_.size() > kMaxEntries) facts_.clear();
  facts_.insert_or_assign(std::move(key), facts);
}

size_t MediaFactsStore::size() const {
  std::lock_guard lock(mutex_);
  return facts_.size();
}

void MediaFactsStore::clearForTesting() {
  std::lock_guard lock(mutex_);
  facts_.clear();
  provider_ = nullptr;
}

// Goes from the cheapest source to the dearest: memory, media.json, probe. The stamp is taken
// first and each stored result is checked against it, so a file changed since then is probed
// again.
std::optional<MediaFacts> mediaFacts(const std::string& path, std::string* error) {
  namespace d = media_facts_detail;
  if (!pm::filetypes::isMediaFile(path)) {
    if (error) *error = "not a video or audio file";
    return std::nullopt;
  }
  // Taken before the probe on purpose. If the file is rewritten during the probe, the facts carry
  // the older stamp and the next call finds them stale.
  FileStamp stamp;
  if (!fileStamp(path, stamp)) {
    if (error) *error = "the file is missing";
    return std::nullopt;
  }

  MediaFactsStore& store = MediaFactsStore::shared();
  // A stale entry is not removed; the remember call further down overwrites it.
  if (auto held = store.lookup(path); held && d::isCurrent(*held, stamp)) return held;
  const MediaJsonPathProvider provider = store.mediaJsonPathProvider();
  // An empty path switches off both the reading and the writing of media.json; the memory still
  // works.
  const std::string jsonPath = provider ? provider(path) : std::string();

  if (!jsonPath.empty()) {
    std::string text;
    // An unreadable, damaged or stale media.json is no error: control falls through to the probe,
    // which replaces it.
    if (readWholeFile(jsonPath, text, d::kMediaJsonMaxBytes)) {
      if (auto stored = mediaFactsFromJson(text); stored && d::isCurrent(*stored, stamp)) {
        store.remember(path, *stored);
        return stored;
      }
    }
  }

  // A failed probe is not remembered, so each later call for such a file probes again.
  auto facts = probeMediaFacts(path, error);
  if (!facts) return std::nullopt;
  // The probe leaves both stamp fields at 0. They must be set before the facts are remembered and
  // written, or isCurrent would refuse them next time. Both use the same conversion as isCurrent.
  facts->sourceModified = double(stamp.lastWriteNs) / 1e9;
  facts->sourceSize = int64_t(stamp.size);
  store.remember(path, *facts);
  // A failed write is only logged. The facts are still returned, and memory serves them for the
  // rest of the process unless it is emptied or the file changes.
  if (!jsonPath.empty() && !writeTextFileAtomically(jsonPath, mediaFactsToJson(*facts)))
    pm::log::write("video", pm::path::lastComponent(path) + " — media.json not written");
  pm::log::write("video", d::summaryLine(path, *facts, pm::filetypes::isAudioFile(path)));
  return facts;
}

std::optional<MediaFacts> cachedMediaFacts(const std::string& path) {
  return MediaFactsStore::shared().lookup(path);
}

// Succeeds when the media reader opens the file or, for audio, when a cover is found even though
// the reader failed. The revision stays at the default of 1, the value isCurrent expects.
std::optional<MediaFacts> probeMediaFacts(const std::string& path, std::string* error) {
  namespace d = media_facts_detail;
  MediaFacts facts;
  const bool audio = pm::filetypes::isAudioFile(path);

  // This is the reader's own type, not the pm::decode::MediaFacts of the same name above.
  pm::platform::MediaFacts info;
  std::string readerError;
  const bool probed = pm::platform::probeMedia(path, info, &readerError);
  if (probed) {
    // Other durations stay 0, which mediaDurationText shows as "0:00".
    if (std::isfinite(info.duration) && info.duration > 0) facts.duration = info.duration;
    // A video stream reported for an audio file is ignored, so its width and height stay 0.
    if (!audio && info.hasVideo) {
      double displayWidth = info.width;
      // Only the width is stretched. A 1440×1080 frame with a 4:3 pixel aspect gives 1440 × 4 / 3
      // = 1920, shown as 1920×1080. The sign tests keep out a zero divisor.
      if (info.pixelAspectX > 0 && info.pixelAspectY > 0 && info.pixelAspectX != info.pixelAspectY)
        displayWidth = double(info.width) * info.pixelAspectX / info.pixelAspectY;
      double displayHeight = info.height;
      // Swapped after the aspect correction, since that applies to the stored width: the 1920×1080
      // above becomes 1080×1920 at 90 degrees. Rounding comes last, so no precision is lost in
      // between.
      if (info.rotation == 90 || info.rotation == 270) std::swap(displayWidth, displayHeight);
      facts.width = d::roundedInt32(displayWidth);
      facts.height = d::roundedInt32(displayHeight);
      if (!info.videoCodec.empty()) facts.codec = codecDisplayName(info.videoCodec);
      // The Dolby Vision codes are tested before the transfer, so a stream that also reports HLG
      // or PQ is still labelled "dolby".
      if (info.videoCodec == "dvh1" || info.videoCodec == "dvhe")
        facts.hdr = "dolby";
      else if (info.hdrTransfer == 2)
        facts.hdr = "hlg";
      else if (info.hdrTransfer == 1)
        facts.hdr = "pq";
    }
    // The audio codec is used only when no video codec was found. A video with a named video codec
    // therefore never shows its audio codec.
    if (!facts.codec && info.hasAudio && !info.audioCodec.empty())
      facts.codec = codecDisplayName(info.audioCodec);
  }

  if (audio) {
    std::string cover;
    // Only the presence of the cover is kept; the bytes read are dropped. A reader that succeeds
    // with an empty cover counts as none.
    facts.hasArtwork = pm::platform::embeddedAudioCover(path, cover) && !cover.empty();
  }

  // With a cover but no successful probe, the facts hold no codec and a duration of 0, and error
  // is left untouched.
  if (probed || facts.hasArtwork) return facts;
  if (error) *error = readerError.empty() ? "no media decoder can open this file" : readerError;
  return std::nullopt;
}

std::string codecDisplayName(std::string_view code) {
  namespace d = media_facts_detail;
  const std::string lower = pm::text::asciiLowercase(code);
  // Looked up before trimming, because "aac " matches only with its trailing space. An unknown
  // code is returned in its own letter case, not the lowered one.
  for (const auto& entry : d::kCodecNames) {
    if (lower == entry.code) return entry.name;
  }
  std::string trimmed = pm::text::trimWhitespace(code);
  return trimmed.empty() ? "?" : trimmed;
}

std::optional<std::string> hdrDisplayLabel(const MediaFacts& facts) {
  if (!facts.hdr) return std::nullopt;
  if (*facts.hdr == "hlg") return "HDR (HLG)";
  if (*facts.hdr == "pq") return "HDR (PQ)";
  if (*facts.hdr == "dolby") return "Dolby Vision";
  // A text other than the three known ones, which a media.json may contain, gives no label rather
  // than being shown raw.
  return std::nullopt;
}

// Fractions are dropped, not rounded: 65.9 gives "1:05". For 3725 s the hours are 1, the minutes
// 125 / 60 = 2 and the seconds 5, so the text is "1:02:05".
std::string mediaDurationText(double seconds) {
  if (!std::isfinite(seconds) || !(seconds > 0)) return "0:00";
  // Beyond this a duration is not a real one; the bound keeps the conversion defined.
  const long long s = seconds >= 9.0e18 ? (long long)9.0e18 : (long long)seconds;
  const long long h = s / 3600;
  const long long m = (s % 3600) / 60;
  const long long sec = s % 60;
  char text[64];
  if (h == 0)
    std::snprintf(text, sizeof text, "%lld:%02lld", m, sec);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", h, m, sec);
  return text;
}

// Duration, write time, artwork flag, width, height and size are required, and a missing or
// mistyped one rejects the whole text. Codec and hdr are optional, and a value of the wrong kind
// counts as absent. Whether the facts fit the file is not judged here; mediaFacts does that with
// isCurrent.
std::optional<MediaFacts> mediaFactsFromJson(std::string_view text) {
  namespace d = media_facts_detail;
  using Kind = vxjson::JsonValue::Kind;
  vxjson::JsonValue root;
  if (!vxjson::parse(text, &root) || root.kind != Kind::Object) return std::nullopt;
  const auto* duration = root.find("duration");
  const auto* modified = root.find("sourceModified");
  const auto* artwork = root.find("hasArtwork");
  if (!duration || duration->kind != Kind::Number || !modified || modified->kind != Kind::Number ||
      !artwork || artwork->kind != Kind::Bool)
    return std::nullopt;
  const auto width = d::truncatedNumber(root.find("width"), -2147483648.0, 2147483647.0);
  const auto height = d::truncatedNumber(root.find("height"), -2147483648.0, 2147483647.0);
  // The limits lie just inside the 64-bit range, which ends near 9.223e18, so the conversion
  // cannot overflow.
  const auto size = d::truncatedNumber(root.find("sourceSize"), -9.2e18, 9.2e18);
  if (!width || !height || !size) return std::nullopt;

  MediaFacts facts;
  facts.duration = duration->number;
  facts.width = int32_t(*width);
  facts.height = int32_t(*height);
  facts.sourceModified = modified->number;
  facts.sourceSize = *size;
  facts.hasArtwork = artwork->boolean;
  if (const auto* codec = root.find("codec"); codec && codec->kind == Kind::String)
    facts.codec = codec->string;
  if (const auto* hdr = root.find("hdr"); hdr && hdr->kind == Kind::String) facts.hdr = hdr->string;
  // Without a numeric revision the facts keep the default of 1, so such a file can still count as
  // current.
  if (const auto* revision = root.find("revision"); revision && revision->kind == Kind::Number) {
    // A revision outside the 32-bit range is simply not 1, so the facts count as stale.
    const auto value = d::truncatedNumber(revision, -2147483648.0, 2147483647.0);
    facts.revision = value ? int32_t(*value) : 0;
  }
  return facts;
}

// Absent optionals are left out rather than written as null. A key renamed here must be renamed in
// mediaFactsFromJson too, or stored files would be rejected or lose that fact.
std::string mediaFactsToJson(const MediaFacts& facts) {
  using vxjson::JsonValue;
  JsonValue root = JsonValue::object();
  if (facts.codec) root.set("codec", JsonValue::makeString(*facts.codec));
  root.set("duration", JsonValue::makeNumber(facts.duration));
  root.set("hasArtwork", JsonValue::makeBool(facts.hasArtwork));
  if (facts.hdr) root.set("hdr", JsonValue::makeString(*facts.hdr));
  root.set("height", JsonValue::makeNumber(facts.height));
  root.set("revision", JsonValue::makeNumber(facts.revision));
  root.set("sourceModified", JsonValue::makeNumber(facts.sourceModified));
  // JSON numbers are doubles here, so sizes are exact up to 2^53 bytes, far beyond real media
  // files.
  root.set("sourceSize", JsonValue::makeNumber(double(facts.sourceSize)));
  root.set("width", JsonValue::makeNumber(facts.width));
  return vxjson::serialize(root, true);
}

bool writeTextFileAtomically(const std::string& path, std::string_view text) {
  const std::string folder = pm::path::parent(path);
  if (!folder.empty()) {
    std::error_code ignored;
    // The error is not examined, because a folder that could not be made shows up as a failed
    // write below.
    std::filesystem::create_directories(folder, ignored);
  }
  pm::AtomicWriteOptions options;
  options.tempSuffix = ".tmp";
  return pm::atomicWriteFile(path, text, options).ok;
}

} // namespace pm::decode
