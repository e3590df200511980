// SPDX-License-Identifier: GPL-3.0-or-later
// The one-file conversion.
#include "export/convert_file.h"

#include "decode/preview_decode.h"
#include "export/direct_road.h"
#include "export/export_files.h"
#include "export/export_writers.h"
#include "export/format_preparation.h"
#include "export/source_rendering.h"
#include "export/vector_pdf.h"
#include "foundation/imageio/image_metadata_record.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/imageio/jpeg_transcode.h"
#include "foundation/log.h"
#include "foundation/path.h"

#include <exception>
#include <mutex>
#include <optional>

namespace pm::exportsvc {

namespace {

// A full-size export of a photo whose size no reader tells.
constexpr int32_t kUnknownSizeLongEdge = 30000;
// What a render through the develop holds a pixel at its peak: its source (the RAW helper's
// picture, or the decoded photo, 16 bits a channel) and the noise reduction's result (half floats)
// at once, as measured on 24-megapixel DNGs (a 400 MB peak).
constexpr uint64_t kDevelopHeldBytesPerPixel = 16;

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

uint64_t conversionHeldBytes(const std::string& source, const ConvertSettings& settings) {
  pm::model::ImageMetadataRecord properties;
  const bool known = vxlib::imageio::readProperties(source, properties, nullptr) &&
                     properties.pixelWidth > 0 && properties.pixelHeight > 0;
  uint64_t width = known ? uint64_t(properties.pixelWidth) : uint64_t(std::max(settings.longEdge, 0));
  uint64_t height = known ? uint64_t(properties.pixelHeight) : width;
  const std::optional<DirectRoad> road = directRoadOf(source, settings);
  const uint64_t fileBytes = pm::path::fileSize(source).value_or(0);
  // A TIFF re-coded holds the file it reads, and at most its whole coded file (8-bit RGB, its
  // metadata in) when it is coded ahead of its writing; in place it goes to the disk as it comes.
  // A JPEG re-coded holds the file it reads, and its coded file once more as the metadata goes in.
  if (road && road->transcodes && formatIdOf(settings.format) == FormatId::tiff)
    return width * height * 3 + fileBytes;
  if (road && road->transcodes)
    return vxlib::imageio::transcodeHeldBytes(int32_t(width), fileBytes) + 2 * fileBytes;
  const uint64_t own = std::max(width, height);
  if (settings.longEdge > 0 && own > uint64_t(settings.longEdge)) {
    width = width * uint64_t(settings.longEdge) / own;
    height = height * uint64_t(settings.longEdge) / own;
  }
  const uint64_t pixels = width * height;
  // Into a TIFF coded ahead of its writing, the whole file lies beside the picture while it is
  // coded (three samples a pixel at the picture's depth).
  const bool tiff = formatIdOf(settings.format) == FormatId::tiff;
  // The direct road's 8-bit picture; a plain decode's at its own depth, converted where it lies;
  // the develop's source and its noise reduction's result at once, 8 bytes a pixel each (more
  // than its 16-bit picture and its TIFF).
  if (road) return pixels * (tiff ? 4 + 3 : 4) + fileBytes;
  const std::optional<pm::cache::XMPTransformState> state = developStateOf(source);
  const bool developed =
      pm::decode::sourceKindOf(source) != pm::decode::kSourceImage || !state || state->hasEdits();
  if (developed) return pixels * kDevelopHeldBytesPerPixel;
  const bool deep = properties.depth > 8 || properties.isFloat;
  return pixels * ((deep ? 8 : 4) + (tiff ? (deep ? 6 : 3) : 0)) + fileBytes;
}

std::string metadataSourceOf(const std::string& source, const ConvertSettings& settings) {
  return settings.keepMetadata && carriesMetadata(formatIdOf(settings.format)) ? source : std::string();
}

int32_t requestedLongEdge(const ConvertSettings& settings, const std::string& source) {
  if (settings.longEdge > 0) return settings.longEdge;
  const int32_t own = sourceLongEdge(source);
  return own > 0 ? own : kUnknownSizeLongEdge;
}

namespace {

// Writes a prepared photo.
bool writePrepared(const std::string& source, const std::string& destination, const ConvertSettings& settings,
                   const ExportPicture& picture, std::string* error, std::vector<std::string>* notes) {
  stepBegins(ConvertStep::Write);
  return writePicture(picture, settings.format, settings.quality, metadataSourceOf(source, settings),
                      destination, error, notes);
}

// The photo road with its rendering and preparation given; the steps begin where they would.
bool convertWithPrepared(const std::string& source, const std::string& destination,
                         const ConvertSettings& settings, const std::function<PreparedPhoto()>& prepared,
                         std::string* error, std::vector<std::string>* notes) {
  stepBegins(ConvertStep::Render);
  PreparedPhoto photo = prepared();
  if (notes) notes->insert(notes->end(), photo.notes.begin(), photo.notes.end());
  if (photo.rendered) stepBegins(ConvertStep::Prepare);
  if (!photo.ok) {
    if (error) *error = photo.error;
    return false;
  }
  return writePrepared(source, destination, settings, photo.picture, error, notes);
}

// convertFile's frame around one conversion: the exception turned into a failure, the notes and
// the failure logged, the sidecar or the cleanup.
bool runConversion(const std::string& source, const std::string& destination, ExportKind kind,
                   bool neutralSidecar, std::string* error, std::vector<std::string>* notesOut,
                   const std::function<bool(std::string*, std::vector<std::string>*)>& convert) {
  const std::string name = pm::path::lastComponent(source);
  std::string reason;
  std::vector<std::string> notes;
  bool ok = false;
  try {
    ok = convert(&reason, &notes);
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

} // namespace

namespace {

// The picture the writer takes, on the photo's one road: decoded straight for the writer when the
// direct road takes it, else rendered and prepared for the format. `begins` is told as the render
// and the preparation begin; rendered says whether the rendering succeeded.
bool pictureOnRoad(const std::string& source, const ConvertSettings& settings, ExportPicture& picture,
                   bool& rendered, std::string* error, std::vector<std::string>* notes,
                   const std::function<void(ConvertStep)>& begins) {
  rendered = false;
  if (const std::optional<DirectRoad> road = directRoadOf(source, settings)) {
    begins(ConvertStep::Render);
    rendered = pictureOnDirectRoad(source, *road, settings, picture, error);
    if (rendered) begins(ConvertStep::Prepare);
    return rendered;
  }
  const int32_t longEdge = requestedLongEdge(settings, source);
  begins(ConvertStep::Render);
  vxlib::imageio::Image image;
  // A format of 8 bits a channel that keeps the picture's own space takes the develop's 8-bit
  // picture: the 16-bit one would only be narrowed to the same bytes.
  const FormatId id = formatIdOf(settings.format);
  const bool eightBits =
      !holds16Bit(id) && ColorSpace(settings.colorSpace) == ColorSpace::own && carriesColorProfile(id);
  // The long edge asked is the written picture's: a cropped photo is rendered larger to give it.
  rendered = renderSource(source, longEdge, image, error, notes, eightBits, EdgeOf::picture);
  if (!rendered) return false;
  begins(ConvertStep::Prepare);
  return prepareForFormat(std::move(image), settings.format, settings.colorSpace, picture, error, notes);
}

} // namespace

PreparedPhoto preparePhoto(const std::string& source, const ConvertSettings& settings) {
  PreparedPhoto photo;
  try {
    photo.ok = pictureOnRoad(source, settings, photo.picture, photo.rendered, &photo.error, &photo.notes,
                             [](ConvertStep) {});
  } catch (const std::exception& e) {
    photo.ok = false;
    photo.error = std::string("the conversion stopped: ") + e.what();
  }
  if (!photo.ok) photo.picture = ExportPicture{};
  return photo;
}

bool convertRaster(const std::string& source, const std::string& destination, const ConvertSettings& settings,
                   std::string* error, std::vector<std::string>* notes) {
  ExportPicture picture;
  bool rendered = false;
  if (!pictureOnRoad(source, settings, picture, rendered, error, notes, stepBegins)) return false;
  return writePrepared(source, destination, settings, picture, error, notes);
}

bool convertFile(const std::string& source, const std::string& destination, ExportKind kind,
                 const ConvertSettings* settings, bool neutralSidecar, std::string* error,
                 std::vector<std::string>* notesOut) {
  return runConversion(source, destination, kind, neutralSidecar, error, notesOut,
                       [&](std::string* reason, std::vector<std::string>* notes) {
                         if (kind == ExportKind::vector) return writeVectorPdf(source, destination, reason);
                         if (settings) return convertRaster(source, destination, *settings, reason, notes);
                         *reason = "no conversion settings were given";
                         return false;
                       });
}

bool convertPreparedPhoto(const std::string& source, const std::string& destination,
                          const ConvertSettings& settings, const std::function<PreparedPhoto()>& prepared,
                          bool neutralSidecar, std::string* error, std::vector<std::string>* notesOut) {
  return runConversion(source, destination, ExportKind::photo, neutralSidecar, error, notesOut,
                       [&](std::string* reason, std::vector<std::string>* notes) {
                         return convertWithPrepared(source, destination, settings, prepared, reason, notes);
                       });
}

void setConvertStepHook(std::function<void(ConvertStep)> hook) {
  StepHookSlot& slot = stepHookSlot();
  std::lock_guard lock(slot.mutex);
  slot.hook = std::move(hook);
}

} // namespace pm::exportsvc
