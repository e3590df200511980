// SPDX-License-Identifier: GPL-3.0-or-later
// Exports without a window, for the assistant's tools and the command line: a quick export with
// given choices, and a conversion whose request is checked field by field with refusals written
// for the caller to read. Both return at once (an empty text when the work has started) and
// answer later, once, on the UI thread.
//
// The entry points belong to the UI thread; the argument readers may be called from any thread.
#pragma once

#include "export/quick_export_records.h"
#include "export/quick_export_settings.h"

#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pm::exportsvc {

// The flag a caller raises to stop a headless run (any thread): no file is begun after it, and
// a file being written is removed rather than given its name.
using HeadlessStop = std::shared_ptr<const std::atomic<bool>>;

// A quick export of paths with settings in place of the stored choices. The refusal text, or
// empty when queued; done (when set) then receives the outcome. No notice is shown.
std::string quickExportHeadless(const std::vector<std::string>& paths, const QuickExportSettings& settings,
                                std::function<void(const HeadlessOutcome&)> done, HeadlessStop stop = {});

// Converts paths into the format named by format (as the caller wrote it) next to the originals
// or into destination, with the Convert command's free names. The first refusal, or empty when
// the work thread was started; notes and the format's display name are filled before it
// returns (notes even when a later check refuses). done must be set; it is called once on the UI
// thread when the run has finished and never after a refusal.
std::string convertHeadless(const std::vector<std::string>& paths, const std::string& format, double quality,
                            int32_t longEdge, const std::string& colorSpaceKey, bool keepMetadata,
                            const std::optional<std::string>& destination, std::vector<std::string>* notes,
                            std::string* formatName, std::function<void(const HeadlessOutcome&)> done,
                            HeadlessStop stop = {});

// The format key of a written format word ("JPEG" gives "jpg", "jpeg2000" gives "jp2"); empty
// for any other word.
std::string formatKeyFromArgument(const std::string& text);

// The colour-space key of a written word ("P3" gives "displayP3"); none for any other word.
std::optional<std::string> colorSpaceKeyFromArgument(const std::string& text);

} // namespace pm::exportsvc
