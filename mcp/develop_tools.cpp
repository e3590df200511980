// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/develop_tools.h"

namespace pm::mcp {

namespace {

constexpr std::string_view kPhotoUriPrefix = "plovermark://photo/";

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two hexadecimal digits become that byte; anything else is copied.
std::string decodeResourcePath(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hexDigitValue(text[i + 1]), lo = hexDigitValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(char(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

} // namespace

PathList resolvePhotoPaths(const Args& args, bool single) {
  const bool pathsGiven = !args.getStringList("paths").empty();
  const bool pathGiven = !args.getStringList("path").empty();
  if (pathsGiven || pathGiven) return resolvePaths(args, pathsGiven ? "paths" : "path", true);
  PathList list;
  if (single) {
    list.fromSelection = true;
    if (std::string photo = focusedPhoto(&list.problem); !photo.empty())
      list.paths.push_back(std::move(photo));
    if (!list.problem.empty()) return list;
  } else {
    list = resolvePaths(args, "paths", true);
    if (!list.nothingSelected) return list;
  }
  if (list.paths.empty())
    list.problem = single ? "no `path` given and no photo selected in the grid — pass a path (absolute or ~), or "
                            "select a photo."
                          : "no `paths` given and no photo selected in the grid — pass paths (absolute or ~), or "
                            "select a photo.";
  return list;
}

std::string selectionNoteIfUsed(const PathList& paths) {
  return paths.fromSelection && paths.problem.empty() ? selectionNote(paths) : std::string();
}

bool developResourceCall(std::string_view uri, std::string& tool, vxjson::JsonValue& arguments) {
  for (const auto& [suffix, detail] : {std::pair<std::string_view, const char*>{"/develop", "full"},
                                       std::pair<std::string_view, const char*>{"/xmp", "xmp"}}) {
    if (uri.size() <= kPhotoUriPrefix.size() + suffix.size()) continue;
    if (uri.substr(0, kPhotoUriPrefix.size()) != kPhotoUriPrefix) continue;
    if (uri.substr(uri.size() - suffix.size()) != suffix) continue;
    const std::string_view encoded =
        uri.substr(kPhotoUriPrefix.size(), uri.size() - kPhotoUriPrefix.size() - suffix.size());
    tool = "get_develop";
    arguments = vxjson::JsonValue::object();
    arguments.set("path", vxjson::JsonValue::makeString(decodeResourcePath(encoded)));
    arguments.set("detail", vxjson::JsonValue::makeString(detail));
    return true;
  }
  return false;
}

} // namespace pm::mcp
