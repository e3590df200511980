// SPDX-License-Identifier: GPL-3.0-or-later
// The one-file conversion.
#include "export/convert_file.h"

#include "export/export_files.h"
#include "export/export_writers.h"
#include "export/format_preparation.h"
#include "export/source_rendering.h"
#include "export/vector_pdf.h"
#include "foundation/log.h"
#include "foundation/path.h"

#include <exception>
#include <mutex>

namespace pm::exportsvc {

namespace {

// A full-size export of a photo whose size no reader tells.
constexpr int32_t kUnknownSizeLongEdge = 30000;

struct StepHookSlot {
  std::mutex mutex;
  std::function<void(ConvertStep)> hook;
};

StepHookSlot& stepHookSlot() {
  static auto* slot = new StepHookSlot;
  return *slot;
}

void stepBegins(ConvertStep step) {
  std::function<void(ConvertStep)> hook;
  {
    StepHookSlot& slot = stepHookSlot();
    std::lock_guard lock(slot.mutex);
    hook = slot.hook;
  }
  if (hook) hook(step);
}

} // namespace

int32_t requestedLongEdge(const ConvertSettings& settings, const std::string& source) {
  if (settings.longEdge > 0) return settings.longEdge;
  const int32_t own = sourceLongEdge(source);
  return own > 0 ? own : kUnknownSizeLongEdge;
}

bool convertRaster(const std::string& source, const std::string& destination, const ConvertSettings& settings,
                   std::string* error, std::vector<std::string>* notes) {
  const int32_t longEdge = requestedLongEdge(settings, source);
  stepBegins(ConvertStep::Render);
  vxlib::imageio::Image rendered;
  if (!renderSource(source, longEdge, rendered, error, notes)) return false;
  stepBegins(ConvertStep::Prepare);
  ExportPicture picture;
  if (!prepareForFormat(std::move(rendered), settings.format, settings.colorSpace, picture, error, notes))
    return false;
  const bool carries = settings.keepMetadata && carriesMetadata(formatIdOf(settings.format));
  stepBegins(ConvertStep::Write);
  return writePicture(picture, settings.format, settings.quality, carries ? source : std::string(),
                      destination, error, notes);
}

bool convertFile(const std::string& source, const std::string& destination, ExportKind kind,
                 const ConvertSettings* settings, bool neutralSidecar, std::string* error,
                 std::vector<std::string>* notesOut) {
  const std::string name = pm::path::lastComponent(source);
  std::string reason;
  std::vector<std::string> notes;
  bool ok = false;
  try {
    if (kind == ExportKind::vector)
      ok = writeVectorPdf(source, destination, &reason);
    else if (settings)
      ok = convertRaster(source, destination, *settings, &reason, &notes);
    else
      reason = "no conversion settings were given";
  } catch (const std::exception& e) {
    ok = false;
    reason = std::string("the conversion stopped: ") + e.what();
  }
  for (const std::string& note : notes) pm::log::write("app", "export: " + name + " — " + note);
  if (notesOut) notesOut->insert(notesOut->end(), notes.begin(), notes.end());
  if (ok) {
    if (kind == ExportKind::photo && neutralSidecar) writeNeutralSidecar(destination);
    return true;
  }
  removePartialFile(destination);
  pm::log::write("app", "export: " + name + " not converted" + (reason.empty() ? "" : " — " + reason));
  if (error) *error = reason;
  return false;
}

void setConvertStepHook(std::function<void(ConvertStep)> hook) {
  StepHookSlot& slot = stepHookSlot();
  std::lock_guard lock(slot.mutex);
  slot.hook = std::move(hook);
}

} // namespace pm::exportsvc
