// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool model run: drives a folder model with the real clock through a script of steps and
// prints every change mask, the model's "folders" log lines and, at each idle, what the grid
// would display.
//
// Script: one step per line; blank lines and lines starting with "#" are skipped.
//   favorite PATH   adds a favourite folder (going up stays within the favourites)
//   open PATH       opens a folder or file, recording history
//   back | forward | up
//   rescan          asks for a rescan of the open folder
//   sort KEY        name, date, modified, size, rating, label, kind (or 0-6)
//   group MODE      none, folder, edited, dateReceived (or 0-3)
//   idle            runs the model's posted work until its queues, its timer and its scans are
//                   done, then prints the displayed list as JSON
//   rate PATH N     writes the photo's sidecar rating as the program does and tells the model
//   label PATH [L]  the same for the colour label (none removes it)
//   sidecars-changed PATH...   tells the model that these photos' sidecars were rewritten
//   return-to-app   the application was activated again
//   wait SECONDS    runs the model's posted work for that long (real time)
//   mark PATH       creates an empty file (tells a driving test that the script got here)
//   await PATH      runs the model's posted work until the file exists (at most a minute)
//   add-favorite PATH | remove-favorite PATH | move-favorite FROM TO
//                   the sidebar's favourite commands (move: indexes, before the entry at TO)
//   favorites       prints the favourites with their states as JSON
//   rename FROM TO  renames a file or folder (a folder moved on its disk, a card's content
//                   leaving its mount point when it is unplugged)
//   unmount ROOT    takes the volume at ROOT out of the fixture's mount table (--mountinfo)
//   mount ROOT [AT] puts it back, at AT when given (the disk came back elsewhere)
//                   (both then tell the model, as the browser's volume enumeration does)
//   restart         ends the model and makes a new one over the same preferences, which then
//                   reopens the last folder
// The selection and search steps are listed in model_selection_steps.h.
// The open folder is followed with the process's directory watcher; volumes come from the
// installed volume source (a fixture with --mountinfo FILE [--devices FILE]
// [--known-volumes FILE] [--home DIR]).
#include "foundation/input_file.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/driver_main_queue.h"
#include "model/folder_manager.h"
#include "platform/directory_lister.h"
#include "platform/directory_watcher.h"
#include "tools/pmtool/command.h"
#include "tools/pmtool/model_selection_steps.h"
#include "tools/pmtool/volume_options.h"
#include "xmp/sidecar_edits.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace model_command_detail {

// Prints the "folders" lines the log file gained since the last call.
class FolderLogEcho {
public:
  FolderLogEcho() {
    pm::log::write("pmtool", "model run");
    std::ifstream in(pm::log::filePath(), std::ios::ate | std::ios::binary);
    if (in) offset_ = static_cast<std::streamoff>(in.tellg());
  }
  void flush() {
    std::ifstream in(pm::log::filePath(), std::ios::binary);
    if (!in) return;
    in.seekg(offset_);
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break; // a line still being written: read it next time
      offset_ = in.tellg();
      const std::string tag = " [folders] ";
      if (const size_t at = line.find(tag); at != std::string::npos)
        std::printf("log %s\n", line.substr(at + tag.size()).c_str());
    }
  }

private:
  std::streamoff offset_ = 0;
};

std::string maskText(unsigned mask) {
  std::string text;
  for (unsigned bit = 1; bit != 0 && bit <= mask; bit <<= 1)
    if (mask & bit) text += (text.empty() ? "" : "|") + std::to_string(bit);
  return text;
}

int parseChoice(const std::string& word, const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i)
    if (word == names[i]) return static_cast<int>(i);
  if (word.size() == 1 && word[0] >= '0' && word[0] < static_cast<char>('0' + names.size()))
    return word[0] - '0';
  return -1;
}

std::string displayedJson(const pm::model::FolderManager& model) {
  vxjson::JsonValue items = vxjson::JsonValue::array();
  for (const pm::model::BrowserItem& item : model.displayedItems()) {
    vxjson::JsonValue entry = vxjson::JsonValue::object();
    entry.set("kind", vxjson::JsonValue::fromString(item.isFolder() ? "folder" : "image"));
    entry.set("name", vxjson::JsonValue::fromString(item.fileName()));
    entry.set("path", vxjson::JsonValue::fromString(item.path()));
    items.push(std::move(entry));
  }
  vxjson::JsonValue sections = vxjson::JsonValue::array();
  for (const pm::model::GridSection& s : model.sections()) {
    vxjson::JsonValue entry = vxjson::JsonValue::object();
    entry.set("name", vxjson::JsonValue::fromString(s.title));
    entry.set("count", vxjson::JsonValue::fromNumber(s.count));
    sections.push(std::move(entry));
  }
  vxjson::JsonValue out = vxjson::JsonValue::object();
  out.set("folder", model.currentFolder() ? vxjson::JsonValue::fromString(*model.currentFolder())
                                          : vxjson::JsonValue::null());
  out.set("displayed", std::move(items));
  out.set("sections", std::move(sections));
  return vxjson::serialize(out);
}

// A step that waits longer than this has hung (the longest wait of the model is the ten-second
// spacing of rescans of an unchanged folder).
constexpr double kIdleLimitSeconds = 60;

bool runUntilIdle(pm::model::FolderManager& model, pm::model::DriverMainQueue& main, FolderLogEcho& echo) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(kIdleLimitSeconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (main.runOne(10)) {
      echo.flush();
      continue;
    }
    if (!model.hasPendingWork() && main.empty()) {
      model.waitForQueues();
      if (main.empty() && !model.hasPendingWork()) return true;
    }
  }
  return false;
}

// Runs posted work for the given real time.
void runFor(pm::model::DriverMainQueue& main, FolderLogEcho& echo, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until)
    if (main.runOne(10)) echo.flush();
}

// Runs posted work until the path exists; false after the idle limit.
bool runUntilExists(pm::model::DriverMainQueue& main, FolderLogEcho& echo, const std::string& path) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(kIdleLimitSeconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (pm::path::exists(path)) return true;
    if (main.runOne(10)) echo.flush();
  }
  return false;
}

// What the model is told after one of the program's own sidecar writes.
std::optional<pm::model::SidecarWriteInfo> writeInfo(const pm::xmp::SidecarWriteResult& result) {
  if (result.sidecarPath.empty()) return std::nullopt;
  const std::optional<pm::path::TimeAndSize> stamp = pm::path::timeAndSize(result.sidecarPath);
  if (!stamp) return std::nullopt;
  return pm::model::SidecarWriteInfo{result.sidecarPath, *stamp};
}

std::string favoritesJson(const pm::model::FolderManager& model) {
  vxjson::JsonValue list = vxjson::JsonValue::array();
  for (const pm::model::FavoriteFolder& f : model.favoriteFolders()) {
    vxjson::JsonValue entry = vxjson::JsonValue::object();
    entry.set("path", vxjson::JsonValue::fromString(f.path));
    entry.set("state", vxjson::JsonValue::fromString(f.notAFolder         ? "file"
                                                     : !f.volumeAvailable ? "offline"
                                                     : f.missing          ? "missing"
                                                                          : "folder"));
    list.push(std::move(entry));
  }
  return vxjson::serialize(list);
}

// The mount table without the volume mounted at root; the removed line goes to removed.
std::string withoutMount(const std::string& table, const std::string& root, std::string& removed) {
  std::istringstream in(table);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    const std::vector<pm::platform::MountEntry> entry = pm::platform::parseMountinfo(line);
    if (!entry.empty() && pm::path::samePath(entry[0].mountPoint, root))
      removed = line;
    else
      kept += line + "\n";
  }
  return kept;
}

// A mountinfo line with its mount point (the fifth field) replaced.
std::string movedMountLine(const std::string& line, const std::string& mountPoint) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  if (fields.size() < 5) return line;
  fields[4] = mountPoint;
  std::string out;
  for (const std::string& f : fields) out += (out.empty() ? "" : " ") + f;
  return out;
}

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

} // namespace model_command_detail

int modelCommand(const pmtool::Args& given) {
  namespace d = model_command_detail;
  const std::string usage = std::string("usage: pmtool model run ") + pmtool::kVolumeOptionsUsage + " SCRIPT";
  pmtool::Args args = given;
  pmtool::VolumeFixtureFiles volumeFiles;
  std::shared_ptr<pm::platform::FixtureVolumeSource> fixture;
  if (const int rc = pmtool::takeVolumeOptions(args, volumeFiles, &fixture)) return rc;
  if (args.size() != 2 || args[0] != "run") return pmtool::usageError(usage);
  std::string script, error;
  if (!pm::readInputFile(args[1], script, &error, 1 << 20)) {
    std::fprintf(stderr, "pmtool: %s: %s\n", args[1].c_str(), error.c_str());
    return 1;
  }

  pm::model::DriverMainQueue main;
  d::FolderLogEcho echo;
  // The preferences outlive each model, so a restart finds the favourites and the last folder.
  pm::model::MemoryPrefsStore prefs;
  std::unique_ptr<pm::model::FolderManager> model;
  auto makeModel = [&] {
    pm::model::FolderManager::Dependencies deps;
    deps.prefs = &prefs;
    deps.postMain = main.poster();
    deps.makeLister = [] { return pm::model::FolderManager::Lister(pm::platform::makeDirectoryLister()); };
    deps.homeFolder = pm::path::normalized(getenv("HOME") ? getenv("HOME") : "");
    deps.directoryWatcher = &pm::platform::directoryWatcher();
    pm::model::FolderManager::installPlatformIdentity(deps);
    model = std::make_unique<pm::model::FolderManager>(std::move(deps));
    model->onChange = [&echo](unsigned mask) {
      echo.flush();
      std::printf("change %s\n", d::maskText(mask).c_str());
    };
    pmtool_model_steps::echoSelection(*model);
  };
  makeModel();
  std::vector<std::string> favorites;
  std::map<std::string, std::string> unmounted; // mount point -> its mountinfo line

  std::istringstream lines(script);
  int lineNumber = 0;
  int status = 0;
  for (std::string line; std::getline(lines, line);) {
    ++lineNumber;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    const std::string step = line.substr(0, space);
    const std::string arg = space == std::string::npos ? std::string() : line.substr(space + 1);
    std::printf("step %s\n", line.c_str());
    bool ok = true;
    if (step == "favorite" && !arg.empty()) {
      favorites.push_back(arg);
      model->setFavoritePaths(favorites);
    } else if (step == "open" && !arg.empty()) {
      model->navigateTo(arg);
    } else if (step == "back" && arg.empty()) {
      model->goBack();
    } else if (step == "forward" && arg.empty()) {
      model->goForward();
    } else if (step == "up" && arg.empty()) {
      model->goUp();
    } else if (step == "rescan" && arg.empty()) {
      model->rescanNow();
    } else if (step == "sort") {
      const int key = d::parseChoice(arg, {"name", "date", "modified", "size", "rating", "label", "kind"});
      ok = key >= 0;
      if (ok) model->sortPreference().selectKey(key);
    } else if (step == "group") {
      const int mode = d::parseChoice(arg, {"none", "folder", "edited", "dateReceived"});
      ok = mode >= 0;
      if (ok) model->setGrouping(mode);
    } else if (step == "rate" || step == "label") {
      const size_t cut = arg.rfind(' ');
      std::string photo = arg;
      std::optional<std::string> value;
      if (cut != std::string::npos) {
        photo = arg.substr(0, cut);
        value = arg.substr(cut + 1);
      }
      pm::xmp::XMPSidecarManager& manager = pm::xmp::sharedSidecarManager();
      if (step == "rate") {
        char* end = nullptr;
        const long rating = value ? std::strtol(value->c_str(), &end, 10) : 0;
        ok = value && end && *end == '\0' && !value->empty();
        if (ok) {
          const pm::xmp::SidecarWriteResult r =
              pm::xmp::writeSidecarRating(manager, static_cast<int32_t>(rating), photo);
          ok = r.status == pm::xmp::kWriteOk;
          if (!ok) std::fprintf(stderr, "pmtool: %s\n", r.message.c_str());
          if (ok) model->noteRatingChanged(photo, static_cast<int>(rating), d::writeInfo(r));
        }
      } else {
        const pm::xmp::SidecarWriteResult r = pm::xmp::writeSidecarLabel(manager, value, photo);
        ok = r.status == pm::xmp::kWriteOk;
        if (!ok) std::fprintf(stderr, "pmtool: %s\n", r.message.c_str());
        if (ok) model->noteColorLabelChanged(photo, value, d::writeInfo(r));
      }
    } else if (step == "sidecars-changed" && !arg.empty()) {
      model->sidecarsChanged(d::splitWords(arg));
    } else if (step == "return-to-app" && arg.empty()) {
      model->returnedToApp();
    } else if (pmtool_model_steps::runSelectionStep(*model, step, arg, ok)) {
      // a selection or search step
    } else if (step == "wait" && !arg.empty()) {
      d::runFor(main, echo, std::strtod(arg.c_str(), nullptr));
    } else if (step == "mark" && !arg.empty()) {
      ok = std::ofstream(arg, std::ios::app).good();
    } else if (step == "await" && !arg.empty()) {
      if (!d::runUntilExists(main, echo, arg)) {
        std::fprintf(stderr, "pmtool: line %d: %s never appeared\n", lineNumber, arg.c_str());
        status = 1;
        break;
      }
    } else if (step == "add-favorite" && !arg.empty()) {
      model->addFavorite(arg);
    } else if (step == "remove-favorite" && !arg.empty()) {
      ok = model->removeFavorite(arg);
    } else if (step == "move-favorite") {
      const std::vector<std::string> words = d::splitWords(arg);
      ok = words.size() == 2;
      if (ok) model->moveFavorite(std::stoul(words[0]), std::stoul(words[1]));
    } else if (step == "favorites" && arg.empty()) {
      std::fputs("favorites ", stdout);
      pmtool::printJson(d::favoritesJson(*model));
    } else if ((step == "unmount" || step == "mount") && !arg.empty() && fixture) {
      const std::vector<std::string> words = d::splitWords(arg);
      const std::string root = words.empty() ? std::string() : pm::path::normalized(words[0]);
      std::string table;
      if (step == "unmount") {
        std::string removed;
        table = d::withoutMount(volumeFiles.loadedMountinfo, root, removed);
        ok = words.size() == 1 && !removed.empty();
        if (ok) unmounted[root] = removed;
      } else {
        const auto it = unmounted.find(root);
        ok = (words.size() == 1 || words.size() == 2) && it != unmounted.end();
        if (ok) {
          table = volumeFiles.loadedMountinfo +
                  (words.size() == 2 ? d::movedMountLine(it->second, words[1]) : it->second) + "\n";
          unmounted.erase(it);
        }
      }
      if (ok) {
        volumeFiles.loadedMountinfo = table;
        fixture->setMountinfo(table);
        if (step == "unmount")
          model->volumeDidUnmount(root);
        else
          model->volumeDidMount(words.size() == 2 ? pm::path::normalized(words[1]) : root);
      }
    } else if (step == "rename") {
      const std::vector<std::string> words = d::splitWords(arg);
      ok = words.size() == 2 && std::rename(words[0].c_str(), words[1].c_str()) == 0;
    } else if (step == "restart" && arg.empty()) {
      // Settled first, as a program ends; what is still queued afterwards finds no model.
      if (!d::runUntilIdle(*model, main, echo)) {
        std::fprintf(stderr, "pmtool: line %d: the model did not settle\n", lineNumber);
        status = 1;
        break;
      }
      model.reset();
      while (main.runOne(0)) {
      }
      echo.flush();
      makeModel();
      model->restoreLastFolder();
    } else if (step == "idle" && arg.empty()) {
      if (!d::runUntilIdle(*model, main, echo)) {
        std::fprintf(stderr, "pmtool: line %d: the model did not settle\n", lineNumber);
        status = 1;
        break;
      }
      std::fputs("displayed ", stdout);
      pmtool::printJson(d::displayedJson(*model));
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "pmtool: line %d: unknown step: %s\n", lineNumber, line.c_str());
      status = 2;
      break;
    }
    echo.flush();
    std::fflush(stdout);
  }
  model.reset();
  echo.flush();
  std::fflush(stdout);
  return status;
}

} // namespace

PMTOOL_COMMAND(
    "model",
    "run SCRIPT: drives a folder model through open/back/forward/up/rescan/sort/group/idle, "
    "rate/label/sidecars-changed/return-to-app, favourite, mount/unmount/restart, selection/search "
    "and wait/mark/await steps",
    modelCommand);
