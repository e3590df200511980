// SPDX-License-Identifier: GPL-3.0-or-later
// Open With as the grid's commands use it: the kind of a file, where it opens (inside the
// program, in a chosen application, or with the system's default), the labels of the grid's
// Edit and Open With entries, the maker's image editor, and opening files. The base object is
// the stand-in: it knows the kinds and the built-in choices (no stored preference, no chosen
// application, no maker's editor) and logs "stand-in: " and the name of each call that would
// start something (once per name). The Open With service installs its own object once, at
// start-up. UI thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pm::browser::openwith {

// Kinds of files: 0 images, 1 raw, 2 vector, 3 pdf, 4 indesign, 5 layered.
enum Kind : int { images = 0, raw = 1, vector = 2, pdf = 3, indesign = 4, layered = 5 };
// Routes: 0 inside the program, 1 a chosen application, 2 the system's default application.
enum Route : int { program = 0, application = 1, systemDefault = 2 };

class OpenWithBase {
public:
  virtual ~OpenWithBase() = default;
  virtual int kindForPath(const std::string& path);
  // The route of a file; for an application its executable goes to *applicationPath when given.
  virtual int route(const std::string& path, std::string* applicationPath);
  // Whether the file opens in the RAW editor (never a video or audio file).
  virtual bool opensInEditor(const std::string& path);
  // The menu labels, translated.
  virtual std::string openLabel(const std::string& path);
  virtual std::string editLabel(const std::string& path);
  // The maker's image editor's executable, empty when it is not installed.
  virtual std::string quendryPath();
  // Starts the maker's editor on the file; false when it did not start.
  virtual bool launchQuendry(const std::string& path);
  // Opens the files where their kinds go; the first path that was not opened, else nothing.
  virtual std::optional<std::string> openFiles(const std::vector<std::string>& paths);
  // The Edit action on one file.
  virtual void edit(const std::string& path);
};

// The installed object, else the stand-in.
OpenWithBase& openWith();
// Installing replaces the stand-in (or an earlier object); null restores the stand-in.
void installOpenWith(OpenWithBase* service);

int kindForPath(const std::string& path);
int route(const std::string& path, std::string* applicationPath = nullptr);
bool opensInEditor(const std::string& path);
std::string openLabel(const std::string& path);
std::string editLabel(const std::string& path);
std::string quendryPath();
bool launchQuendry(const std::string& path);
std::optional<std::string> openFiles(const std::vector<std::string>& paths);
void edit(const std::string& path);

} // namespace pm::browser::openwith
