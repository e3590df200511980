// SPDX-License-Identifier: GPL-3.0-or-later
// The selection and search steps of pmtool model run.
//
//   select PATH              selects one photo          select-folder PATH   selects one folder
//   select-none              forgets photo and folder   multi PATH...        sets the multi-selection
//   hold PATH SECONDS        selects PATH once a listing shows it, for at most SECONDS
//   validate                 keeps the photo while it is listed; prints "valid true|false"
//   search QUERY PATH...     shows those photos as a search result (sorted like a folder)
//   search-ordered QUERY PATH...  the same, kept in the given order
//   clear-search             returns the grid to the folder with the selection carried over
//   rename-photo OLD NEW     renames the photo on disk and lets the model keep it selected
//   selection                prints the selection
// Every change of the selection prints a "selected" line with the selection as JSON.
#pragma once

#include <string>

namespace pm::model {
class FolderManager;
}

namespace pmtool_model_steps {

// Prints a "selected" line after every change of the model's selection.
void echoSelection(pm::model::FolderManager& model);
// Runs the step when it is one of the above; false when it is not. ok is false when the step's
// arguments are not usable.
bool runSelectionStep(pm::model::FolderManager& model, const std::string& step, const std::string& arg,
                      bool& ok);

} // namespace pmtool_model_steps
