// SPDX-License-Identifier: GPL-3.0-or-later
// The HDR output stand-in: the preference is read, the SDR reason logged once.
#include "win/window/hdr_output.h"

#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/settings_file.h"

#include <atomic>

namespace pm::stage {
namespace {

std::atomic<bool> active{false};
std::atomic<bool> logged{false};

} // namespace

bool hdrOutputWanted() {
  vxjson::JsonValue value;
  const bool on = pm::SettingsFile::get(kHdrPreferenceKey, &value) &&
                  value.kind == vxjson::JsonValue::Kind::Bool && value.boolean;
  if (!on) return false;
  if (!logged.exchange(true))
    pm::log::writef("stage", "HDR display output is on in Settings, but %s: the stage is SDR",
                    "HDR output is not available on Linux yet");
  return false;
}

bool hdrOutputState() {
  return active.load();
}

void setHdrOutputActive(bool on) {
  active = on;
}

} // namespace pm::stage
