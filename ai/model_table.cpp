// SPDX-License-Identifier: GPL-3.0-or-later
// The model table with the build's source lines, the lookup of installed files and their check.
#include "ai/model_table.h"

#include "ai/model_runtime.h"
#include "ai/model_sources.h"
#include "foundation/crypto.h"
#include "foundation/file_ops.h"
#include "foundation/folders.h"
#include "win/shell/l10n.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pm::ai::models {

namespace model_table_detail {

// The fixed part of each row, in the order of Model.
struct FixedRow {
  const char* id;
  const char* file;
  const char* displayName;
  const char* revision;
  int64_t sizeBytes;
  const char* licence;
};
constexpr FixedRow kFixed[kModelCount] = {
    {"detr-resnet50-panoptic", "detr-resnet50-panoptic.onnx", "DETR ResNet-50 panoptic segmentation (ONNX)",
     "ea24b2d4e0bfae31f0a1299ba3fb892a2df064de", 172282717, "Apache License 2.0"},
    {"depth-anything-v2-small", "depth-anything-v2-small.onnx", "Depth Anything V2 Small (ONNX)",
     "4472b7362082ad9968fee890ca0f1e5aca36b93d", 99060839, "Apache License 2.0"},
    {"isnet-general-use", "isnet-general-use.onnx", "IS-Net general use (ONNX)", "v0.0.0", 178648008,
     "Apache License 2.0"},
    {"modnet", "modnet.onnx", "MODNet portrait matting (ONNX)", "fa2fa546052fba4c08921230a26cc69a333fca12",
     25888640, "Apache License 2.0"},
    {"yunet-2023mar", "face_detection_yunet_2023mar.onnx", "YuNet face detection (ONNX)", "2023mar", 232589,
     "MIT License"},
    {"search-embedding", "search-embedding.onnx", "CLIP ViT-B/32 image encoder (ONNX)",
     "6b7c523703ae26e39be4b03774966f8571c7f523", 351685709, "MIT License"},
};

// One whole table: the rows and the texts they point into. Never freed, so a row read once stays
// valid for the process.
struct Table {
  ModelInfo rows[kModelCount];
  std::string source[kModelCount], url[kModelCount], sha256[kModelCount], attribution[kModelCount];
};

bool isLowerHexDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    const size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return fields;
    at = tab + 1;
  }
}

// Why a source line cannot be used, or empty when it can; row is its model's index then.
std::string refusal(const std::vector<std::string>& fields, const std::set<int>& seen, int& row) {
  if (fields.size() != 5) return "5 fields separated by tabs expected";
  row = -1;
  for (int i = 0; i < kModelCount; ++i)
    if (fields[0] == kFixed[i].id) row = i;
  if (row < 0) return "no model has the id \"" + fields[0] + "\"";
  if (seen.count(row)) return "the model \"" + fields[0] + "\" was given before";
  const std::string& url = fields[2];
  const std::string& digest = fields[3];
  if (url.empty() && digest.empty()) return {}; // an unfilled row: unpublished
  if (url.compare(0, 8, "https://") != 0 || url.size() == 8) return "the url does not start with https://";
  if (!isLowerHexDigest(digest)) return "the SHA-256 is not 64 lowercase hexadecimal digits";
  return {};
}

// The rows' texts pointed at the table's own strings.
void pointRows(Table* t) {
  for (int i = 0; i < kModelCount; ++i) {
    t->rows[i].source = t->source[i].c_str();
    t->rows[i].url = t->url[i].c_str();
    t->rows[i].sha256 = t->sha256[i].c_str();
    t->rows[i].attribution = t->attribution[i].c_str();
  }
}

Table* buildTable(const std::string& text) {
  auto* t = new Table;
  for (int i = 0; i < kModelCount; ++i) {
    const FixedRow& f = kFixed[i];
    t->rows[i] = ModelInfo{f.id, f.file, f.displayName, "", f.revision, "", "", f.sizeBytes, f.licence, ""};
  }
  std::set<int> seen;
  int number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = splitTabs(line);
    int row = -1;
    const std::string why = refusal(fields, seen, row);
    if (!why.empty()) {
      logTagged("ai", "model sources: line %d not used (%s)", number, why.c_str());
      continue;
    }
    seen.insert(row);
    t->source[row] = fields[1];
    t->url[row] = fields[2];
    t->sha256[row] = fields[3];
    t->attribution[row] = fields[4];
  }
  pointRows(t);
  return t;
}

// The build's source lines, or those of the file PM_DEV_MODEL_SOURCES names (empty: none, every
// row unpublished), so that a program started by a test can use a tiny stand-in model unchecked.
std::string sourceLines() {
  const char* replaced = std::getenv("PM_DEV_MODEL_SOURCES");
  if (!replaced) return std::string(kModelSourcesText, kModelSourcesSize);
  const ns::Bytes bytes = *replaced ? ns::readFile(replaced) : ns::Bytes();
  logTagged("ai", "model sources: %s (PM_DEV_MODEL_SOURCES)", *replaced ? replaced : "none");
  return std::string(bytes.begin(), bytes.end());
}

std::atomic<Table*>& table() {
  static std::atomic<Table*> t{buildTable(sourceLines())};
  return t;
}

std::atomic<bool>& downloadFlag() {
  static std::atomic<bool> flag{false};
  return flag;
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What was found of one file: hashed once per run for its path, size and modification time.
struct Checked {
  int64_t size = -1;
  int64_t mtimeNs = 0;
  std::string digest; // empty when the file could not be read
  std::string readError;
};
struct CheckState {
  std::mutex mutex;
  std::map<std::string, Checked> files;
  std::set<std::string> uncheckedLogged;
  int hashes = 0;
};
CheckState& checkState() {
  static CheckState* s = new CheckState;
  return *s;
}

// The file's SHA-256, read in 1 MiB pieces; empty with error set when it cannot be read.
std::string hashFile(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return {};
  }
  pm::crypto::Sha256 hash;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      ::close(fd);
      return {};
    }
    if (n == 0) break;
    hash.update(buffer.data(), size_t(n));
  }
  ::close(fd);
  return hash.finishHex();
}

// Makes the table the one in use. The earlier one stays allocated (and listed), so rows read
// before stay valid.
void replaceTable(Table* t) {
  static auto* retired = new std::vector<Table*>;
  retired->push_back(table().exchange(t));
}

} // namespace model_table_detail

using namespace model_table_detail;

const ModelInfo& info(Model model) {
  const int i = static_cast<int>(model);
  return table().load()->rows[(i >= 0 && i < kModelCount) ? i : 0];
}

void setSourcesForTesting(const std::string& text) {
  replaceTable(buildTable(text));
}

void setSizeForTesting(Model model, int64_t bytes) {
  const int i = static_cast<int>(model);
  if (i < 0 || i >= kModelCount) return;
  auto* t = new Table(*table().load());
  pointRows(t);
  t->rows[i].sizeBytes = bytes;
  replaceTable(t);
}

std::string folder() {
  return pm::folders::localData("Models");
}

std::string installedPath(Model model) {
  const std::string file = info(model).file;
  const std::string beside = pm::ai::executableFolder();
  if (!beside.empty() && isRegularFile(beside + "/Models/" + file)) return beside + "/Models/" + file;
  const std::string mine = folder();
  if (!mine.empty() && isRegularFile(mine + "/" + file)) return mine + "/" + file;
  return {};
}

bool isPresent(Model model) {
  return !installedPath(model).empty();
}

bool isPublished(Model model, std::string* message) {
  const ModelInfo& row = info(model);
  if (std::strlen(row.sha256) == 64 && *row.url && row.sizeBytes > 0) return true;
  if (message)
    *message = std::string("The ") + row.displayName +
               " is not published yet: this version of Plovermark cannot download it.";
  return false;
}

std::string unpublishedMessage(Model model) {
  std::string message;
  isPublished(model, &message);
  return message + " " + byHandText(model, folder());
}

std::string tag(Model model) {
  const ModelInfo& row = info(model);
  return std::string("onnx:") + row.id + "@" + std::string(row.revision).substr(0, 7);
}

std::string sizeText(int64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1000000.0);
  return text;
}

bool isReady(Model model, std::string* message) {
  std::string why;
  if (!pm::ai::runtimeLibrariesPresent(&why)) {
    if (message) *message = why;
    return false;
  }
  if (isPresent(model)) return true;
  if (message && !isPublished(model))
    *message = unpublishedMessage(model);
  else if (message)
    *message = pm::l10n::format("%s is not on this PC yet: it is downloaded the first time it is used.",
                                info(model).displayName);
  return false;
}

namespace model_table_detail {

// The file's place in the texts: its name, then the folder it is in.
std::string fileInFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  return path.substr(slash + 1) + " in " + (slash == 0 ? std::string("/") : path.substr(0, slash));
}

// The verdict on the file from what was found of it: true, or false with the texts of
// checkInstalledFile.
bool verdict(const ModelInfo& row, const std::string& path, const Checked& found, std::string* error,
             std::string* problem) {
  if (found.digest.empty()) {
    if (error)
      *error = std::string(row.displayName) + ": the file " + path + " cannot be read: " + found.readError;
    if (problem) *problem = "the file " + fileInFolder(path) + " cannot be read: " + found.readError;
    return false;
  }
  if (found.size == row.sizeBytes && found.digest == row.sha256) return true;
  if (error)
    *error = std::string(row.displayName) + ": the file " + path + " is not the one expected (SHA-256 " +
             found.digest + ", expected " + row.sha256 + "): not loaded. Put the file from " + row.url +
             " in its place, or remove it so that the model is downloaded again.";
  if (problem)
    *problem = "the file " + fileInFolder(path) + " is not the one expected (SHA-256 " + found.digest +
               ", expected " + row.sha256 + "): it was not loaded";
  return false;
}

// The file's size and modification time, false when it is not a regular file.
bool statOf(const std::string& path, int64_t& size, int64_t& mtimeNs) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = int64_t(st.st_size);
  mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// What an earlier check found of the file as it is now; size -1 when there is none.
Checked earlierFinding(const std::string& path, int64_t size, int64_t mtimeNs) {
  CheckState& s = checkState();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.files.find(path);
  if (it != s.files.end() && it->second.size == size && it->second.mtimeNs == mtimeNs) return it->second;
  return {};
}

} // namespace model_table_detail

bool checkInstalledFile(Model model, const std::string& path, std::string* error, std::string* problem) {
  const ModelInfo& row = info(model);
  CheckState& s = checkState();
  if (!isPublished(model)) {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.uncheckedLogged.insert(path).second)
      logTagged("ai", "%s: %s is used unchecked: this build has no SHA-256 for it", row.displayName,
                path.c_str());
    return true;
  }
  int64_t size = 0, mtimeNs = 0;
  if (!statOf(path, size, mtimeNs)) {
    if (error) *error = std::string(row.displayName) + ": the file " + path + " is missing";
    if (problem) *problem = "the file " + fileInFolder(path) + " is missing";
    return false;
  }
  Checked found = earlierFinding(path, size, mtimeNs);
  if (found.size < 0) {
    found.size = size;
    found.mtimeNs = mtimeNs;
    found.digest = hashFile(path, found.readError);
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.hashes;
    s.files[path] = found;
  }
  return verdict(row, path, found, error, problem);
}

std::optional<bool> checkedBefore(Model model, const std::string& path, std::string* problem) {
  if (!isPublished(model)) return true;
  int64_t size = 0, mtimeNs = 0;
  if (!statOf(path, size, mtimeNs)) return std::nullopt;
  const Checked found = earlierFinding(path, size, mtimeNs);
  if (found.size < 0) return std::nullopt;
  return verdict(info(model), path, found, nullptr, problem);
}

std::string byHandText(Model model, const std::string& where) {
  const ModelInfo& row = info(model);
  if (!isPublished(model))
    return pm::l10n::format("A copy you have can be put in %s as %s.", where.c_str(), row.file);
  return pm::l10n::format(
      "To install it by hand, put the file from %s (%s) in %s as %s: it is checked and used "
      "without a download.",
      row.url, sizeText(row.sizeBytes).c_str(), where.c_str(), row.file);
}

int hashCountForTesting() {
  CheckState& s = checkState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.hashes;
}

bool isDownloading() {
  return downloadFlag().load();
}

bool setDownloading(bool on) {
  if (!on) {
    downloadFlag().store(false);
    return true;
  }
  bool expected = false;
  return downloadFlag().compare_exchange_strong(expected, true);
}

std::mutex& lockFor(Model model) {
  static std::mutex mapLock;
  static auto* locks = new std::map<Model, std::unique_ptr<std::mutex>>;
  std::lock_guard<std::mutex> lock(mapLock);
  std::unique_ptr<std::mutex>& m = (*locks)[model];
  if (!m) m = std::make_unique<std::mutex>();
  return *m;
}

} // namespace pm::ai::models
