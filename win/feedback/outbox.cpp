// SPDX-License-Identifier: GPL-3.0-or-later
// The outbox's folder, names, files and listing.
#include "win/feedback/outbox.h"

#include "foundation/atomic_write.h"
#include "foundation/crypto.h"
#include "foundation/folders.h"
#include "foundation/json.h"
#include "win/feedback/report.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace pm::feedback {

namespace {

// Keeps each waiting report as a small JSON file whose name gives its place in the queue. enqueue
// writes the file under a temporary name and renames it, listOutbox returns the finished files
// oldest first, readOutboxEntry unpacks one and removeOutboxEntry deletes it. The ".tmp" suffix
// ties these together: a half-written entry does not end in ".json", so the listing passes it
// over, and the next enqueue sweeps it away.
constexpr const char* kTempSuffix = ".tmp";

bool endsWith(const std::string& s, const char* suffix) {
  const size_t n = std::char_traits<char>::length(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Temporaries a killed writer left ("*.json.tmp"); only the sender writes here, so none is live.
void removeStaleTemporaries(const std::string& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A failed removal does not stop the sweep, since increment resets ec before the loop tests it
    // again.
    if (endsWith(name, ".json.tmp")) fs::remove(it->path(), ec);
  }
}

} // namespace

std::string outboxFolder() {
  return pm::folders::localData("feedback-outbox");
}

bool ensureFolder(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  fs::create_directories(path, ec);
  return fs::is_directory(path, ec);
}

// Zero padding to 15 digits makes text order equal time order. Time 1700000000000, id
// 1700000000000.001 and tag 0A1B2C3D give "001700000000000-1700000000000-0A1B2C3D.json"; the id
// loses its fraction here, so the tag is what separates two reports of one millisecond.
std::string outboxFileName(int64_t enqueuedAt, double id, const std::string& tag) {
  char text[96];
  std::snprintf(text, sizeof text, "%015" PRId64 "-%.0f-%s.json", enqueuedAt, id, tag.c_str());
  return text;
}

std::string newReportTag() {
  uint32_t value = 0;
  if (!pm::crypto::randomBytes(&value, sizeof value)) value = static_cast<uint32_t>(nowMs());
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

bool enqueue(const std::string& folder, double id, int64_t enqueuedAt, const std::string& payload,
             const std::string& tag, std::string* outPath) {
  if (!ensureFolder(folder)) return false;
  removeStaleTemporaries(folder);
  const std::string name = outboxFileName(enqueuedAt, id, tag);
  const std::string path = folder + "/" + name;
  const std::string temporary = name + kTempSuffix;
  std::string content = "{\"id\":" + vxjson::formatNumber(id) +
                        ",\"enqueuedAt\":" + vxjson::formatNumber(static_cast<double>(enqueuedAt)) +
                        ",\"attempts\":0,\"payload\":";
  // Spliced in unchecked, so payload must already be a complete JSON object; readOutboxEntry
  // rejects an entry whose payload is anything else.
  content += payload;
  content += "}";
  pm::AtomicWriteOptions options;
  options.tempName = temporary;
  // Readable and writable by the owner only, as the payload holds the user's message and
  // attachments.
  options.newFileMode = 0600;
  if (!pm::atomicWriteFile(path, content, options)) return false;
  if (outPath) *outPath = path;
  return true;
}

std::vector<std::string> listOutbox(const std::string& folder) {
  std::vector<std::string> names;
  if (folder.empty()) return names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code, so a failed type query on one file does not end the loop through ec.
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    const std::string name = it->path().filename().string();
    // The length test drops a file named just ".json".
    if (name.size() > 5 && endsWith(name, ".json")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const std::string& name : names) paths.push_back(folder + "/" + name);
  return paths;
}

bool readOutboxEntry(const std::string& path, double* id, std::string* payload) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  vxjson::JsonValue root;
  if (!vxjson::parse(content.str(), &root) || root.kind != vxjson::JsonValue::Kind::Object) return false;
  const vxjson::JsonValue* body = root.find("payload");
  if (!body || body->kind != vxjson::JsonValue::Kind::Object) return false;
  // Outputs are written only after the payload has passed its check, so a false return leaves both
  // untouched.
  if (const vxjson::JsonValue* n = root.find("id"); n && n->kind == vxjson::JsonValue::Kind::Number && id)
    *id = n->number;
  if (payload) *payload = vxjson::serialize(*body, false);
  return true;
}

bool removeOutboxEntry(const std::string& path) {
  std::error_code ec;
  // Also false when the file was already gone, not just when the removal failed.
  return fs::remove(path, ec);
}

} // namespace pm::feedback
