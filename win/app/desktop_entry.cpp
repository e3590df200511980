// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/app/desktop_entry.h"

#include "foundation/atomic_write.h"
#include "foundation/folders.h"
#include "foundation/log.h"

#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <filesystem>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Builds a desktop entry for the running executable and puts it, with the icon, under the user's
// data folder. The executable's path is first checked for characters an entry cannot hold, then
// quoted for the command line, then escaped as a string value; an empty string passed back means
// it was refused. Each file is compared with the wanted bytes before it is written, and one shared
// flag records whether either was replaced. That flag decides whether the MIME cache tool is run,
// with this environment handed on to it.
extern char** environ;

namespace pm::app {

namespace {

namespace fs = std::filesystem;

// What a file manager offers the program for: the still-image types it reads, the camera RAW
// types the desktop's shared MIME database names, and folders.
constexpr const char* kMimeTypes =
    "image/jpeg;image/png;image/tiff;image/gif;image/bmp;image/webp;image/heif;image/heic;image/avif;"
    "image/jxl;image/x-portable-pixmap;image/x-portable-graymap;image/x-exr;"
    "image/x-adobe-dng;image/x-dcraw;image/x-canon-cr2;image/x-canon-cr3;image/x-canon-crw;"
    "image/x-nikon-nef;image/x-nikon-nrw;image/x-sony-arw;image/x-sony-sr2;image/x-sony-srf;"
    "image/x-fuji-raf;image/x-olympus-orf;image/x-panasonic-rw2;image/x-panasonic-raw;"
    "image/x-pentax-pef;image/x-samsung-srw;image/x-sigma-x3f;image/x-minolta-mrw;"
    "image/x-kodak-dcr;image/x-kodak-kdc;image/x-epson-erf;image/x-hasselblad-3fr;"
    "image/x-leica-rwl;image/x-phaseone-iiq;inode/directory;";

// Characters that make an Exec argument need quotes.
bool reservedInExec(char c) {
  // strchr also matches the terminating NUL, so a NUL byte would count as reserved;
  // desktopExecArgument has already refused control characters by then.
  return std::strchr(" \t\"'\\><~|&;$*?#()`", c) != nullptr;
}

// A string value of the entry: backslash, and the characters the entry cannot hold as they are.
std::string stringValue(std::string_view text) {
  // Only the backslash is rewritten here. Callers run the text through representable first,
  // directly or by way of desktopExecArgument, so no control character arrives.
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

bool representable(std::string_view text) {
  // The bytes must be read as unsigned: where char is signed, the UTF-8 bytes from 0x80 up would
  // be negative, fall below 0x20 and get every path with an accented letter refused.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return !text.empty();
}

bool readWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  // An empty file still counts as read, with out left empty, which is why the icon's reader tests
  // for emptiness itself.
  return !in.bad();
}

// Writes bytes to path unless it already holds them; creates the folder.
bool writeIfDifferent(const std::string& path, const std::string& bytes, bool& changed, std::string& error) {
  std::string old;
  // A file that is missing or cannot be read counts as different and goes on to be written.
  // changed is left alone here, so it keeps what an earlier call set.
  if (readWhole(path, old) && old == bytes) return true;
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  // The error code is what tells failure: create_directories also returns false when the folder
  // already exists.
  if (ec) {
    error = "could not make the folder of " + path + ": " + ec.message();
    return false;
  }
  const AtomicWriteResult r = atomicWriteFile(path, bytes, AtomicWriteOptions{.newFileMode = 0644});
  if (!r) {
    error = "could not write " + path + ": " + r.error;
    return false;
  }
  changed = true;
  return true;
}

// The program's own path as the system started it.
std::string runningExecutable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // An empty path is refused later by desktopExecArgument, so a failed lookup ends in an error
  // result and no entry is written.
  return ec ? std::string() : exe.string();
}

} // namespace

std::string desktopExecArgument(std::string_view argument) {
  if (!representable(argument)) return {};
  bool quote = false;
  // The whole argument is scanned before anything is emitted, since the opening quote has to come
  // first.
  for (char c : argument) quote = quote || reservedInExec(c);
  std::string arg;
  if (quote) arg += '"';
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) arg += '\\';
    arg += c;
    // A percent sign is doubled whether or not the argument is quoted: /opt/my app/50% becomes
    // "/opt/my app/50%%", with quotes because of the space.
    if (c == '%') arg += '%';
  }
  if (quote) arg += '"';
  // The string escaping has to come after the quoting so that it also doubles the backslashes just
  // added. A single backslash in the path therefore ends up as four, and a dollar sign is preceded
  // by two.
  return stringValue(arg);
}

std::string desktopEntryText(const std::string& executable) {
  const std::string exec = desktopExecArgument(executable);
  if (exec.empty()) return {};
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Plovermark\n";
  text += "GenericName=Photo Browser and RAW Editor\n";
  text += "Comment=Browse, rate and develop your photos; every edit kept beside the photo\n";
  // TryExec holds a plain path, not a command line, so it gets the string escaping but no quotes
  // and no doubled percent signs.
  text += "TryExec=" + stringValue(executable) + "\n";
  // The field code is appended after the escaping; passed through desktopExecArgument, its percent
  // sign would be doubled and the desktop would no longer fill in the files.
  text += "Exec=" + exec + " %F\n";
  text += "Icon=" + std::string(kDesktopId) + "\n";
  text += "Terminal=false\n";
  text += "StartupNotify=true\n";
  text += "StartupWMClass=Plovermark\n";
  text += "Categories=Graphics;Photography;Viewer;RasterGraphics;2DGraphics;\n";
  text += "Keywords=photo;picture;raw;camera;develop;gallery;xmp;\n";
  text += "MimeType=" + std::string(kMimeTypes) + "\n";
  return text;
}

DesktopInstall installDesktopEntry(const std::string& dataHome, const std::string& executable,
                                   const std::string& iconFile) {
  DesktopInstall result;
  if (dataHome.empty()) {
    result.error = "no data folder";
    return result;
  }
  const std::string entry = desktopEntryText(executable);
  if (entry.empty()) {
    result.error = "the program's path cannot stand in a desktop entry: " + executable;
    return result;
  }
  const std::string entryPath = dataHome + "/applications/" + kDesktopId + ".desktop";
  // The entry goes first and the icon second, both reporting through the same changed flag. ok is
  // set only after both, so a result can have changed true and ok false when the icon step fails.
  if (!writeIfDifferent(entryPath, entry, result.changed, result.error)) return result;
  std::string icon;
  if (!readWhole(iconFile, icon) || icon.empty()) {
    result.error = "could not read the icon " + iconFile;
    return result;
  }
  const std::string iconPath = dataHome + "/icons/hicolor/scalable/apps/" + kDesktopId + ".svg";
  if (!writeIfDifferent(iconPath, icon, result.changed, result.error)) return result;
  result.ok = true;
  return result;
}

void installDesktopIntegration() {
  const std::string dataHome = pm::folders::baseFolder(pm::folders::Base::localData);
  const std::string exe = runningExecutable();
  const std::string icon = pm::folders::resources("desktop/plovermark.svg");
  const DesktopInstall r = installDesktopEntry(dataHome, exe, icon);
  if (!r.ok) {
    pm::log::write("app", "desktop entry not installed: " + r.error);
    return;
  }
  // When both files already hold the right bytes, the start ends here without running another
  // process.
  if (!r.changed) return;
  pm::log::write("app", "desktop entry installed: " + dataHome + "/applications/" + kDesktopId + ".desktop");
  // The MIME cache is what file managers read for Open With; without the tool the desktop still
  // finds the entry, and the next cache refresh picks it up.
  std::string folder = dataHome + "/applications";
  // posix_spawnp takes pointers to non-const char, hence the writable arrays and folder.data();
  // they must stay alive until the call returns.
  char tool[] = "update-desktop-database";
  char quiet[] = "-q";
  char* argv[] = {tool, quiet, folder.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output and standard error go to /dev/null, so the tool prints nothing
  // into the program's own streams.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, tool, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // A non-zero result means there is no child to wait for.
  if (rc != 0) return;
  int status = 0;
  // Waiting reaps the child so that it does not stay as a zombie, and a wait interrupted by a
  // signal is started again. The calling thread blocks until the tool ends; its exit status is not
  // looked at.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

} // namespace pm::app
