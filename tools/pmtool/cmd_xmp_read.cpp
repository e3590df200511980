// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool xmp: the sub-command dispatcher, and "xmp read PHOTO", which prints as JSON what the
// sidecar manager reads for a photo (sidecar merged over the embedded packet).
#include "tools/pmtool/xmp_command.h"

#include "foundation/input_file.h"
#include "foundation/json.h"
#include "tools/pmtool/input_arguments.h"
#include "xmp/sidecar_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace pmtool {

namespace {

std::vector<Command>& subcommands() {
  static std::vector<Command> table;
  return table;
}

int runXmp(const Args& args) {
  if (args.empty()) {
    std::string names;
    for (const auto& c : subcommands()) names += std::string(names.empty() ? "" : ", ") + c.name;
    return usageError("xmp needs a sub-command (" + names + ")");
  }
  for (const auto& c : subcommands()) {
    if (args[0] == c.name) return c.run(Args(args.begin() + 1, args.end()));
  }
  return usageError("unknown xmp sub-command \"" + args[0] + "\"");
}

using vxjson::JsonValue;

// Texts of the record too long to copy into the JSON tree: the tree holds a marker in their
// place and print() writes them, escaped, straight from the record, so a sidecar's one long
// property is not held a second and a third time (in the tree and in the dumped text).
class LongTexts {
public:
  static constexpr std::size_t kLong = 4096;

  JsonValue of(std::string_view text) {
    if (text.size() < kLong) {
      // A text that could pass for a marker makes print() put the texts into the tree instead.
      if (text.find('\x01') != std::string_view::npos) markersAmbiguous_ = true;
      return JsonValue::fromString(text);
    }
    texts_.push_back(text);
    return JsonValue::fromString(marker(texts_.size() - 1));
  }

  // Prints the tree, sorted, with each marker replaced by its text, then a line end.
  void print(JsonValue& tree) const {
    if (markersAmbiguous_) {
      restore(tree);
      pmtool::printJson(tree.dumpSorted());
      return;
    }
    const std::string dumped = tree.dumpSorted();
    const std::string lead = "\"" + vxjson::escapeString("\x01long ");
    const std::string trail = vxjson::escapeString("\x01") + "\"";
    std::size_t from = 0;
    // The markers come in the order of the sorted keys, not in the order they were made.
    for (std::size_t at; (at = dumped.find(lead, from)) != std::string::npos;) {
      const std::size_t digits = at + lead.size();
      const std::size_t end = dumped.find(trail, digits);
      const std::size_t i = std::stoul(dumped.substr(digits, end - digits));
      const std::string before = pm::text::validUtf8(std::string_view(dumped).substr(from, at - from));
      std::fwrite(before.data(), 1, before.size(), stdout);
      std::fputc('"', stdout);
      // Made valid whole, so a sequence is never cut between two pieces.
      const std::string valid = pm::text::validUtf8(texts_.at(i));
      const std::string_view text = valid;
      for (std::size_t done = 0; done < text.size(); done += kLong) { // escaping is byte by byte
        const std::string_view piece = text.substr(done, kLong);
        if (std::none_of(piece.begin(), piece.end(), needsEscape))
          std::fwrite(piece.data(), 1, piece.size(), stdout);
        else
          std::fputs(vxjson::escapeString(piece).c_str(), stdout);
      }
      std::fputc('"', stdout);
      from = end + trail.size();
    }
    const std::string rest = pm::text::validUtf8(std::string_view(dumped).substr(from));
    std::fwrite(rest.data(), 1, rest.size(), stdout);
    std::fputc('\n', stdout);
  }

private:
  static bool needsEscape(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\'; }
  static std::string marker(std::size_t i) { return "\x01long " + std::to_string(i) + "\x01"; }

  // Every marker in the tree replaced by its text.
  void restore(JsonValue& v) const {
    if (v.kind == JsonValue::Kind::String) {
      for (std::size_t i = 0; i < texts_.size(); ++i)
        if (v.string == marker(i)) v.string = std::string(texts_[i]);
    }
    for (JsonValue& e : v.elements) restore(e);
    for (vxjson::JsonMember& m : v.members) restore(m.value);
  }

  std::vector<std::string_view> texts_;
  bool markersAmbiguous_ = false;
};

template <class T>
void put(JsonValue& object, const char* key, const std::optional<T>& value, LongTexts& long_) {
  if (!value) return;
  if constexpr (std::is_same_v<T, std::string>)
    object.set(key, long_.of(*value));
  else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    JsonValue list = JsonValue::array();
    for (const auto& item : *value) list.push(long_.of(item));
    object.set(key, list);
  } else
    object.set(key, JsonValue::fromNumber(static_cast<double>(*value)));
}

JsonValue developJson(const pm::xmp::CameraRawSettings& settings, LongTexts& long_) {
  JsonValue out = JsonValue::object();
  pm::xmp::forEachDevelopValue(settings, [&](std::string_view name, const pm::xmp::DevelopValue& value) {
    JsonValue v;
    if (auto b = std::get_if<bool>(&value))
      v = JsonValue::fromBool(*b);
    else if (auto i = std::get_if<int32_t>(&value))
      v = JsonValue::fromNumber(*i);
    else if (auto d = std::get_if<double>(&value))
      v = JsonValue::fromNumber(*d);
    else if (auto s = std::get_if<std::string_view>(&value))
      v = long_.of(*s);
    else {
      v = JsonValue::array();
      for (const auto& p : std::get<std::vector<pm::xmp::CurvePoint>>(value)) {
        JsonValue point = JsonValue::array();
        point.push(JsonValue::fromNumber(p.x));
        point.push(JsonValue::fromNumber(p.y));
        v.push(point);
      }
    }
    out.set(name, v);
  });
  return out;
}

int readCommand(const Args& args) {
  if (args.size() != 1) return usageError("usage: pmtool xmp read PHOTO");
  const std::string& photo = args[0];
  auto manager = std::make_shared<pm::xmp::XMPSidecarManager>();
  // The readers give no metadata for a folder, FIFO, socket or device (and never wait on one), nor
  // for a photo that is not there; a script is told so instead of reading "no metadata". A missing
  // photo whose sidecar is still there is read through its sidecar.
  if (const std::string why = pmtool::unreadablePhoto(photo, true); !why.empty()) {
    std::fprintf(stderr, "pmtool: xmp read: %s: %s\n", photo.c_str(), why.c_str());
    return 1;
  }
  const std::optional<std::string> sidecar = manager->findSidecar(photo);
  if (sidecar && pm::InputFile::open(*sidecar).failure() == pm::InputFileFailure::NotRegular) {
    std::fprintf(stderr, "pmtool: xmp read: %s: not a regular file\n", sidecar->c_str());
    return 1;
  }
  LongTexts longTexts;
  JsonValue out = JsonValue::object();
  out.set("photo", longTexts.of(photo));
  put(out, "sidecar", sidecar, longTexts);
  auto m = manager->metadataFor(photo);
  if (!m) {
    out.set("metadata", JsonValue::null());
    return pmtool::printJson(out.dumpSorted());
  }
  out.set("origin", JsonValue::fromNumber(m->origin));
  put(out, "orientation", m->orientation, longTexts);
  put(out, "assetID", m->assetID, longTexts);
  put(out, "hierarchicalSubject", m->hierarchicalSubject, longTexts);
  if (m->basic) {
    put(out, "rating", m->basic->rating, longTexts);
    put(out, "label", m->basic->label, longTexts);
    put(out, "creatorTool", m->basic->creatorTool, longTexts);
    put(out, "createDate", m->basic->createDate, longTexts);
    put(out, "modifyDate", m->basic->modifyDate, longTexts);
    put(out, "metadataDate", m->basic->metadataDate, longTexts);
  }
  if (m->dc) {
    put(out, "title", m->dc->title, longTexts);
    put(out, "description", m->dc->description, longTexts);
    put(out, "subject", m->dc->subject, longTexts);
    put(out, "creator", m->dc->creator, longTexts);
    put(out, "rights", m->dc->rights, longTexts);
  }
  if (m->iptc) {
    put(out, "keywords", m->iptc->keywords, longTexts);
    put(out, "headline", m->iptc->headline, longTexts);
    put(out, "city", m->iptc->city, longTexts);
    put(out, "country", m->iptc->country, longTexts);
  }
  if (m->cameraRaw) out.set("develop", developJson(*m->cameraRaw, longTexts));
  longTexts.print(out);
  return 0;
}

} // namespace

bool registerXmpSubcommand(const Command& subcommand) {
  subcommands().push_back(subcommand);
  return true;
}

PMTOOL_COMMAND("xmp", "read|set-rating|set-label|set-orientation PHOTO [VALUE]: a photo's XMP metadata",
               runXmp);
PMTOOL_XMP_SUBCOMMAND("read", "PHOTO: print the metadata read for the photo as JSON", readCommand);

} // namespace pmtool
