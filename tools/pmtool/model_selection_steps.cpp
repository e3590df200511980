// SPDX-License-Identifier: GPL-3.0-or-later
// The selection and search steps of pmtool model run.
#include "tools/pmtool/model_selection_steps.h"

#include "foundation/json.h"
#include "foundation/path.h"
#include "model/folder_manager.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace pmtool_model_steps {

namespace {

std::vector<std::string> stepWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

vxjson::JsonValue optionalText(const std::optional<std::string>& text) {
  return text ? vxjson::JsonValue::fromString(*text) : vxjson::JsonValue::null();
}

std::string selectionJson(pm::model::FolderManager& model) {
  pm::model::SelectionMemory& selection = model.selection();
  vxjson::JsonValue multi = vxjson::JsonValue::array();
  for (const std::string& p : selection.multiSelection()) multi.push(vxjson::JsonValue::fromString(p));
  vxjson::JsonValue out = vxjson::JsonValue::object();
  out.set("image", optionalText(selection.selectedImage()));
  out.set("folder", optionalText(selection.selectedFolder()));
  out.set("multi", std::move(multi));
  return vxjson::serialize(out);
}

// A search result of the photos; their facts are read from the disk when it has them.
pm::model::FolderManager::FilterResult searchResult(const std::vector<std::string>& words, bool keepOrder) {
  pm::model::FolderManager::FilterResult result;
  result.query = words.front();
  result.keepOrder = keepOrder;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::optional<pm::path::FileStatus> status = pm::path::statusTimes(words[i]);
    const double mtime = status && status->modificationTime ? *status->modificationTime : 0;
    std::optional<int64_t> size;
    if (status) size = status->size;
    result.images.emplace_back(words[i], pm::model::nextImageSerial(), mtime, size, false, nullptr,
                               std::nullopt);
  }
  return result;
}

} // namespace

void echoSelection(pm::model::FolderManager& model) {
  pm::model::FolderManager* target = &model;
  model.selection().onChange = [target] { std::printf("selected %s\n", selectionJson(*target).c_str()); };
}

bool runSelectionStep(pm::model::FolderManager& model, const std::string& step, const std::string& arg,
                      bool& ok) {
  const std::vector<std::string> words = stepWords(arg);
  pm::model::SelectionMemory& selection = model.selection();
  if (step == "select") {
    ok = !arg.empty();
    if (ok) selection.selectImage(arg);
  } else if (step == "select-folder") {
    ok = !arg.empty();
    if (ok) selection.selectFolder(arg);
  } else if (step == "select-none") {
    ok = arg.empty();
    if (ok) selection.clear();
  } else if (step == "multi") {
    selection.setMultiSelection(words);
  } else if (step == "hold") {
    const size_t cut = arg.rfind(' ');
    ok = cut != std::string::npos;
    if (ok) {
      const std::string seconds = arg.substr(cut + 1);
      char* end = nullptr;
      const double value = std::strtod(seconds.c_str(), &end);
      ok = !seconds.empty() && end && *end == '\0';
      if (ok) selection.holdSelection(arg.substr(0, cut), value);
    }
  } else if (step == "validate") {
    ok = arg.empty();
    if (ok) std::printf("valid %s\n", model.validateSelection() ? "true" : "false");
  } else if (step == "search" || step == "search-ordered") {
    ok = !words.empty();
    if (ok) model.presentSearch(searchResult(words, step == "search-ordered"));
  } else if (step == "clear-search") {
    ok = arg.empty();
    if (ok) model.clearSearch();
  } else if (step == "rename-photo") {
    ok = words.size() == 2;
    if (ok && std::rename(words[0].c_str(), words[1].c_str()) != 0) {
      std::fprintf(stderr, "pmtool: rename %s: %s\n", words[0].c_str(), std::strerror(errno));
      ok = false;
    }
    if (ok) model.applyRenameKeepingSelection(pm::path::parent(words[1]), {{words[0], words[1]}}, false);
  } else if (step == "selection") {
    ok = arg.empty();
    if (ok) std::printf("selection %s\n", selectionJson(model).c_str());
  } else {
    return false;
  }
  return true;
}

} // namespace pmtool_model_steps
