// SPDX-License-Identifier: GPL-3.0-or-later
// The Convert command behind the browser's Export item: it keeps the files that can be converted,
// refuses with an information box what cannot be (mixed photos and vector documents, documents
// that are already PDF, formats nobody writes, a folder that cannot be written to), asks the
// options and the folder, remembers the choices and runs the job: the files converted one after
// the other on a work thread of their own while the progress window shows, then the end line,
// a rescan of the open folder and the result box.
//
// UI thread only. The shell reaches it through the export service object (export_service.h).
#pragma once

#include "export/export_formats.h"
#include "export/selection_snapshot.h"

#include <string>
#include <vector>

namespace pm::exportsvc {

// The preferences of the command: the last choices (written once the options are confirmed) and
// the folder last picked.
inline constexpr const char* kConvertFormatKey = "com.jadewick.convert.format";
inline constexpr const char* kConvertQualityKey = "com.jadewick.convert.quality";
inline constexpr const char* kConvertLongEdgeKey = "com.jadewick.convert.longEdge";
inline constexpr const char* kConvertKeepMetadataKey = "com.jadewick.convert.keepMetadata";
inline constexpr const char* kConvertColorSpaceKey = "com.jadewick.convert.colorSpace";
inline constexpr const char* kConvertSaveIntoKey = "com.jadewick.convert.saveInto";
inline constexpr const char* kConvertLastFolderKey = "com.jadewick.convert.lastFolder";

// Runs the whole command on the selection; returns once the result box was dismissed (or at once
// when refused). A second call while one runs, from a nested loop of its dialogs, is ignored.
void convertCommand(const std::vector<std::string>& selection);

// Asks for the choices and the destination of paths of one kind, remembers them and runs the job.
void startConvert(const std::vector<std::string>& paths, ExportKind kind, const SelectionSnapshot& snapshot);

// True while the command runs (its dialogs and its job included).
bool convertCommandBusy();

} // namespace pm::exportsvc
