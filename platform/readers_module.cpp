// SPDX-License-Identifier: GPL-3.0-or-later
// The media, PDF and text-recognition functions as every program calls them: the first call loads
// the readers module from beside the program and each call goes to the module's function. When
// the module cannot be loaded, every call fails with a text that says why (the predicates
// answer "none").
#include "platform/readers_module.h"

#include "foundation/imageio/image_operations.h"
#include "foundation/input_file.h"
#include "foundation/text.h"
#include "platform/readers/readers_table.h"

#include <dlfcn.h>

#include <mutex>

namespace pm::platform {

namespace readers_module_detail {

std::mutex& pathMutex() {
  static std::mutex m;
  return m;
}

std::string& overridePath() {
  static std::string path;
  return path;
}

// The folder of the file that holds this code: the program (or test binary) itself.
std::string programFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&programFolder), &info) == 0 || !info.dli_fname) return {};
  std::string file = info.dli_fname;
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

struct Loaded {
  const ReadersTable* table = nullptr;
  std::string error;
};

Loaded load() {
  Loaded loaded;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(pathMutex());
    path = overridePath();
  }
  if (path.empty()) path = programFolder() + "/" + kReadersModuleName;
  // The module's own symbols stay its own (RTLD_LOCAL); what it needs of the foundation comes from
  // the program, which exports those symbols for it.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    loaded.error = "the media and document readers could not be loaded: " + std::string(why ? why : path);
    return loaded;
  }
  using Entry = const ReadersTable* (*)();
  const auto entry = reinterpret_cast<Entry>(dlsym(handle, "pm_platform_readers_table"));
  const ReadersTable* table = entry ? entry() : nullptr;
  if (!table || table->size != sizeof(ReadersTable)) {
    loaded.error = "the media and document readers at " + path + " do not belong to this program";
    return loaded; // the handle stays open: it is never loaded twice
  }
  loaded.table = table;
  return loaded;
}

const Loaded& readers() {
  static const Loaded loaded = load();
  return loaded;
}

void fail(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// What the module binds to in the program: referenced here (from an object with external linkage,
// so that it stays) for the linker to keep them in every program that can load the module; they
// are exported through platform/readers_exports.list.
extern const void* const kKeptForTheModule[];
const void* const kKeptForTheModule[] = {
    reinterpret_cast<const void*>(&pm::InputFile::open),
    reinterpret_cast<const void*>(&vxlib::imageio::applyOrientation),
};

} // namespace readers_module_detail

void setReadersModulePathForTesting(std::string path) {
  std::lock_guard<std::mutex> lock(readers_module_detail::pathMutex());
  readers_module_detail::overridePath() = std::move(path);
}

std::string readersModuleError() {
  return readers_module_detail::readers().error;
}

using readers_module_detail::fail;
using readers_module_detail::readers;

bool probeMedia(const std::string& path, MediaFacts& facts, std::string* error) {
  if (const ReadersTable* t = readers().table) return t->probeMedia(path, facts, error);
  facts = MediaFacts{};
  fail(error, readers().error);
  return false;
}

bool videoFrameAt(const std::string& path, double seconds, double tolerance, VideoFrame& frame,
                  std::string* error) {
  if (const ReadersTable* t = readers().table) return t->videoFrameAt(path, seconds, tolerance, frame, error);
  frame = VideoFrame{};
  fail(error, readers().error);
  return false;
}

bool embeddedAudioCover(const std::string& path, std::string& bytes, std::string* error) {
  if (const ReadersTable* t = readers().table) return t->embeddedAudioCover(path, bytes, error);
  bytes.clear();
  fail(error, readers().error);
  return false;
}

std::string mediaErrorText(std::string_view message, int code) {
  if (const ReadersTable* t = readers().table) return t->mediaErrorText(message, code);
  return std::string(message) + " (" + std::to_string(code) + "); " + readers().error;
}

std::string videoCodecName(int codecId, uint32_t codecTag) {
  if (const ReadersTable* t = readers().table) return t->videoCodecName(codecId, codecTag);
  return {};
}

std::string audioCodecName(int codecId) {
  if (const ReadersTable* t = readers().table) return t->audioCodecName(codecId);
  return {};
}

int32_t normalizedRotation(int64_t degrees) {
  if (const ReadersTable* t = readers().table) return t->normalizedRotation(degrees);
  return 0;
}

bool pdfPageCount(const std::string& path, int32_t& count, std::string* error) {
  if (const ReadersTable* t = readers().table) return t->pdfPageCount(path, count, error);
  count = 0;
  fail(error, readers().error);
  return false;
}

bool renderPdfPage(const std::string& path, int32_t pageNumber, int32_t size, vxlib::imageio::Image& image,
                   std::string* error) {
  if (const ReadersTable* t = readers().table) return t->renderPdfPage(path, pageNumber, size, image, error);
  image = vxlib::imageio::Image{};
  fail(error, readers().error);
  return false;
}

bool ocrAvailable(std::string* error, std::vector<std::string>* languages) {
  if (const ReadersTable* t = readers().table) return t->ocrAvailable(error, languages);
  if (languages) languages->clear();
  fail(error, readers().error);
  return false;
}

std::string ocrLanguage() {
  if (const ReadersTable* t = readers().table) return t->ocrLanguage();
  return {};
}

bool recognizeText(const uint8_t* pixels, int32_t width, int32_t height, uint64_t rowBytes, std::string& text,
                   std::string& error) {
  if (const ReadersTable* t = readers().table) return t->recognizeText(pixels, width, height, rowBytes, text, error);
  text.clear();
  error = readers().error;
  return false;
}

std::string winrtErrorText(std::string_view message, long code) {
  if (const ReadersTable* t = readers().table) return t->winrtErrorText(message, code);
  return std::string(message) + " (" + std::to_string(code) + "); " + readers().error;
}

namespace ocr_detail {

std::string languageTagOfDataName(std::string_view name) {
  if (const ReadersTable* t = readers().table) return t->languageTagOfDataName(name);
  return {};
}

std::vector<std::string> userLanguageTags() {
  if (const ReadersTable* t = readers().table) return t->userLanguageTags();
  return {};
}

int chooseRecognizerLanguage(const std::vector<std::string>& installed, const std::vector<std::string>& user) {
  if (const ReadersTable* t = readers().table) return t->chooseRecognizerLanguage(installed, user);
  return -1;
}

bool engineLoaded() {
  if (const ReadersTable* t = readers().table) return t->ocrEngineLoaded();
  return false;
}

} // namespace ocr_detail

} // namespace pm::platform
