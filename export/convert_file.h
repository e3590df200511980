// SPDX-License-Identifier: GPL-3.0-or-later
// The one-file conversion every export path shares: a photo rendered, prepared for the format and
// written (with its metadata when the settings keep it and the format carries it), or a vector
// document drawn into PDF; its notes logged, and no file left behind when it fails.
//
// Runs on the calling export thread; nothing is kept between calls, so conversions of different
// runs may run at once.
#pragma once

#include "export/export_formats.h"
#include "export/format_preparation.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pm::exportsvc {

// Converts source into the reserved destination. True when the destination holds the converted
// picture; false otherwise, with the destination removed and the reason (possibly empty) in
// *error. Every note is logged as "export: " + file name + " — " + note; a failure as "export: " +
// file name + " not converted" (+ " — " + reason). A standard exception of a step becomes "the
// conversion stopped: " + its message. A photo gets a neutral sidecar when neutralSidecar is set.
// The notes are also appended to *notes when given.
bool convertFile(const std::string& source, const std::string& destination, ExportKind kind,
                 const ConvertSettings* settings, bool neutralSidecar, std::string* error = nullptr,
                 std::vector<std::string>* notes = nullptr);

// The photo road behind convertFile: render and prepare (or decode on the direct road), write.
bool convertRaster(const std::string& source, const std::string& destination, const ConvertSettings& settings,
                   std::string* error, std::vector<std::string>* notes);

// A photo rendered and prepared for its conversion, which may be done ahead on another thread: the
// picture, or why there is none (with whether the rendering got as far as the preparation), and
// the notes of both steps in their order either way.
struct PreparedPhoto {
  bool rendered = false;
  bool ok = false;
  ExportPicture picture;
  std::string error;
  std::vector<std::string> notes;
};

// Renders source and prepares it as the conversion with settings would. Logs nothing of its own
// and calls no step hook; a standard exception becomes a failure with convertFile's text. Any
// thread.
PreparedPhoto preparePhoto(const std::string& source, const ConvertSettings& settings);

// convertFile for a photo whose rendering and preparation are given by prepared (called once,
// where the conversion would render; it may wait for a photo prepared ahead). Everything else is
// convertFile's: the step hook, the writing, the logged lines, the sidecar and the cleanup.
bool convertPreparedPhoto(const std::string& source, const std::string& destination,
                          const ConvertSettings& settings, const std::function<PreparedPhoto()>& prepared,
                          bool neutralSidecar, std::string* error = nullptr,
                          std::vector<std::string>* notes = nullptr);

// The photo whose metadata a conversion with the settings carries into its file: source, or empty
// when the settings leave the metadata out or the format holds none.
std::string metadataSourceOf(const std::string& source, const ConvertSettings& settings);

// What converting the photo with the settings holds at most while it renders, as the road it
// takes holds it: a JPEG re-coded as it decodes its file, its strips in flight and its coded file
// twice over (into a TIFF, the whole TIFF once, as it is held when coded ahead); a direct decode
// its 8-bit picture and the file; a plain decode its picture at its own depth (the conversion made
// where it lies) and the file; into a TIFF, either with the whole TIFF beside its picture; a
// render through the develop (RAW files, edited photos) its source and the noise reduction's
// result at once, 16 bytes a pixel; each at the size written. By the file's header; a photo whose
// size no header tells counts as a square of the long edge asked, or as nothing at full size.
uint64_t conversionHeldBytes(const std::string& source, const ConvertSettings& settings);

// The long edge a photo is rendered at: the settings' when above 0, else the source's own, else
// 30000 when that is not known.
int32_t requestedLongEdge(const ConvertSettings& settings, const std::string& source);

// Tests: called as each step of a photo conversion begins; it may throw to stand for a step that
// throws. Process-wide; empty removes it.
enum class ConvertStep { Render, Prepare, Write };
void setConvertStepHook(std::function<void(ConvertStep)> hook);

} // namespace pm::exportsvc
