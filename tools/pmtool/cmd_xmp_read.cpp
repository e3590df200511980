// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool xmp: the sub-command dispatcher, and "xmp read PHOTO", which prints as JSON what the
// sidecar manager reads for a photo (sidecar merged over the embedded packet).
#include "tools/pmtool/xmp_command.h"

#include "foundation/input_file.h"
#include "foundation/json.h"
#include "xmp/sidecar_manager.h"

#include <cstdio>
#include <cstring>
#include <string>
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

template <class T> void put(JsonValue& object, const char* key, const std::optional<T>& value) {
  if (!value) return;
  if constexpr (std::is_same_v<T, std::string>)
    object.set(key, JsonValue::fromString(*value));
  else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    JsonValue list = JsonValue::array();
    for (const auto& item : *value) list.push(JsonValue::fromString(item));
    object.set(key, list);
  } else
    object.set(key, JsonValue::fromNumber(static_cast<double>(*value)));
}

JsonValue developJson(const pm::xmp::CameraRawSettings& settings) {
  JsonValue out = JsonValue::object();
  pm::xmp::forEachDevelopValue(settings, [&](std::string_view name, const pm::xmp::DevelopValue& value) {
    JsonValue v;
    if (auto b = std::get_if<bool>(&value))
      v = JsonValue::fromBool(*b);
    else if (auto i = std::get_if<int32_t>(&value))
      v = JsonValue::fromNumber(*i);
    else if (auto d = std::get_if<double>(&value))
      v = JsonValue::fromNumber(*d);
    else if (auto s = std::get_if<std::string>(&value))
      v = JsonValue::fromString(*s);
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
  // The readers give no metadata for a folder, FIFO, socket or device (and never wait on one);
  // a script is told so instead of reading "no metadata". A missing photo is no error: its
  // sidecar may still be there.
  const std::optional<std::string> sidecar = manager->findSidecar(photo);
  for (const std::string* path : {&photo, sidecar ? &*sidecar : nullptr}) {
    if (path && pm::InputFile::open(*path).failure() == pm::InputFileFailure::NotRegular) {
      std::fprintf(stderr, "pmtool: xmp read: %s: not a regular file\n", path->c_str());
      return 1;
    }
  }
  JsonValue out = JsonValue::object();
  out.set("photo", JsonValue::fromString(photo));
  put(out, "sidecar", sidecar);
  auto m = manager->metadataFor(photo);
  if (!m) {
    out.set("metadata", JsonValue::null());
    std::printf("%s\n", out.dumpSorted().c_str());
    return 0;
  }
  out.set("origin", JsonValue::fromNumber(m->origin));
  put(out, "orientation", m->orientation);
  put(out, "assetID", m->assetID);
  if (m->basic) {
    put(out, "rating", m->basic->rating);
    put(out, "label", m->basic->label);
    put(out, "creatorTool", m->basic->creatorTool);
    put(out, "createDate", m->basic->createDate);
    put(out, "modifyDate", m->basic->modifyDate);
    put(out, "metadataDate", m->basic->metadataDate);
  }
  if (m->dc) {
    put(out, "title", m->dc->title);
    put(out, "description", m->dc->description);
    put(out, "subject", m->dc->subject);
    put(out, "creator", m->dc->creator);
    put(out, "rights", m->dc->rights);
  }
  if (m->iptc) {
    put(out, "keywords", m->iptc->keywords);
    put(out, "headline", m->iptc->headline);
    put(out, "city", m->iptc->city);
    put(out, "country", m->iptc->country);
  }
  if (m->cameraRaw) out.set("develop", developJson(*m->cameraRaw));
  std::printf("%s\n", out.dumpSorted().c_str());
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
