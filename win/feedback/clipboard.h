// SPDX-License-Identifier: GPL-3.0-or-later
// What the Feedback window takes from the clipboard: a copied picture (encoded to PNG), copied
// files (a text/uri-list or the file manager's copied-files list) and whether there is text.
// UI thread only; each call waits for the clipboard's owner to answer.
#pragma once

#include <string>
#include <vector>

namespace pm::feedback {

bool clipboardHasImage();
bool clipboardHasText();
// The copied files' local paths; empty when there are none.
std::vector<std::string> clipboardFiles();
// The clipboard's picture as PNG; false with an empty error when it holds none.
bool clipboardToPng(void* owner, std::string* png, std::string* error);

} // namespace pm::feedback
