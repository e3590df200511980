// SPDX-License-Identifier: GPL-3.0-or-later
// ONNX Runtime's loading, model sessions and runs.
#include "ai/model_runtime.h"

#include "foundation/folders.h"
#include "foundation/imageio/pixel_conversion.h"
#include "foundation/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <limits>
#include <sys/stat.h>

namespace pm::ai {

namespace runtime_detail {

std::mutex& folderLock() {
  static std::mutex m;
  return m;
}
std::string& testFolder() {
  static std::string folder;
  return folder;
}

// The element count of a shape: dimensions below 1 count 0, an empty shape 1; false on overflow.
bool elementCount(const int64_t* dims, size_t rank, size_t& count) {
  size_t n = 1;
  for (size_t i = 0; i < rank; ++i) {
    const int64_t d = dims[i] < 1 ? 0 : dims[i];
    if (d != 0 && n > std::numeric_limits<size_t>::max() / size_t(d)) return false;
    n *= size_t(d);
  }
  count = n;
  return true;
}

// Copies an output tensor's values into floats by its element type; false when the type is not
// one this build reads.
bool readValues(const void* values, size_t count, int type, std::vector<float>& out) {
  out.resize(count);
  switch (type) {
  case ort::kElementFloat:
    std::memcpy(out.data(), values, count * sizeof(float));
    return true;
  case ort::kElementFloat16: {
    const auto* h = static_cast<const uint16_t*>(values);
    for (size_t i = 0; i < count; ++i) out[i] = vxlib::imageio::pixel::floatFromHalf(h[i]);
    return true;
  }
  case ort::kElementDouble: {
    const auto* d = static_cast<const double*>(values);
    for (size_t i = 0; i < count; ++i) out[i] = float(d[i]);
    return true;
  }
  case ort::kElementInt64: {
    const auto* v = static_cast<const int64_t*>(values);
    for (size_t i = 0; i < count; ++i) out[i] = float(v[i]);
    return true;
  }
  default:
    out.clear();
    return false;
  }
}

} // namespace runtime_detail

using namespace runtime_detail;

namespace runtime_detail {

// Whether a call succeeded; its failure status is released.
bool succeeded(ort::Status* status) {
  if (!status) return true;
  statusText(status);
  return false;
}

} // namespace runtime_detail

Runtime& runtime() {
  static Runtime* r = new Runtime; // never destroyed: the library stays loaded for the process
  return *r;
}

void resetRuntimeForTesting() {
  Runtime& r = runtime();
  std::lock_guard<std::mutex> lock(r.lock);
  r.tried = r.loaded = false;
  r.error.clear();
  r.version.clear();
  r.module = nullptr;
  r.api = nullptr;
  r.entries = {};
  r.env = nullptr;
}

std::string executableFolder() {
  {
    std::lock_guard<std::mutex> lock(folderLock());
    if (!testFolder().empty()) return testFolder();
  }
  return pm::folders::executableFolder();
}

void setExecutableFolderForTesting(const std::string& folder) {
  std::lock_guard<std::mutex> lock(folderLock());
  testFolder() = folder;
}

void logTagged(const char* tag, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  pm::log::write("app", std::string("[") + tag + "] " + text);
}

std::string loaderErrorText() {
  const char* e = dlerror();
  return e && *e ? std::string(e) : std::string("error");
}

std::string statusText(ort::Status* status) {
  if (!status) return {};
  const Runtime& r = runtime();
  std::string text;
  if (r.api) {
    const char* message = r.entries.GetErrorMessage(status);
    if (message) text = message;
    r.entries.ReleaseStatus(status);
  }
  return text.empty() ? std::string("unknown error") : text;
}

bool runtimeLibrariesPresent(std::string* error) {
  const std::string folder = executableFolder();
  struct stat st {};
  if (!folder.empty() && ::stat((folder + "/" + kRuntimeLibraryName).c_str(), &st) == 0 &&
      S_ISREG(st.st_mode))
    return true;
  if (error)
    *error = "the on-device AI library (libonnxruntime.so.1) is not beside plovermark (build: "
             "scripts/setup.d/onnxruntime.sh; installed: reinstall Plovermark)";
  return false;
}

bool loadRuntime(Runtime& r) {
  if (!runtimeLibrariesPresent(&r.error)) return false;
  const std::string folder = executableFolder();
  const std::string path = folder + "/" + kRuntimeLibraryName;
  dlerror();
  r.module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!r.module) {
    r.error = "the on-device AI runtime could not be loaded: " + loaderErrorText();
    return false;
  }
  auto getBase = reinterpret_cast<ort::GetApiBaseFn>(dlsym(r.module, "OrtGetApiBase"));
  const ort::ApiBase* base = getBase ? getBase() : nullptr;
  if (!base) {
    r.error = "the on-device AI runtime could not be loaded: OrtGetApiBase is missing";
    return false;
  }
  const char* version = base->GetVersionString ? base->GetVersionString() : nullptr;
  r.version = version ? version : "";
  const ort::Api* api = base->GetApi ? base->GetApi(ort::kApiVersion) : nullptr;
  if (!api) {
    r.error = "the on-device AI runtime is too old (found " +
              (r.version.empty() ? std::string("?") : r.version) + ", needs 1.22 or later)";
    return false;
  }
  if (!ort::bindEntries(api, r.entries)) {
    r.error = "the on-device AI runtime could not be loaded: its function table is incomplete";
    return false;
  }
  r.api = api;
  ort::Env* env = nullptr;
  if (ort::Status* s = r.entries.CreateEnv(ort::kLoggingWarning, "plovermark", &env)) {
    // statusText reads the process runtime's table; this one may be a test's own.
    const char* message = r.entries.GetErrorMessage(s);
    r.error = std::string("the on-device AI runtime could not start: ") +
              (message && *message ? message : "unknown error");
    r.entries.ReleaseStatus(s);
    return false;
  }
  r.env = env;
  logTagged("ai", "ONNX Runtime %s loaded from %s", r.version.c_str(), folder.c_str());
  return true;
}

bool ensureRuntime(std::string* error) {
  Runtime& r = runtime();
  std::lock_guard<std::mutex> lock(r.lock);
  if (!r.tried) {
    r.tried = true;
    r.loaded = loadRuntime(r);
    if (!r.loaded) logTagged("ai", "ONNX Runtime not loaded: %s", r.error.c_str());
  }
  if (!r.loaded && error) *error = r.error;
  return r.loaded;
}

ort::SessionOptions* makeSessionOptions(std::string& error) {
  const ort::Entries& e = runtime().entries;
  ort::SessionOptions* options = nullptr;
  if (ort::Status* s = e.CreateSessionOptions(&options)) {
    error = statusText(s);
    return nullptr;
  }
  // Not examined: a runtime that refuses the level still runs the model.
  statusText(e.SetSessionGraphOptimizationLevel(options, ort::kOptimizeAll));
  return options;
}

bool readModelPort(ort::Session* session, size_t index, bool isInput, ModelPort& port, std::string& error) {
  const ort::Entries& e = runtime().entries;
  ort::Allocator* allocator = nullptr;
  char* name = nullptr;
  ort::Status* s = e.GetAllocatorWithDefaultOptions(&allocator);
  if (!s)
    s = isInput ? e.SessionGetInputName(session, index, allocator, &name)
                : e.SessionGetOutputName(session, index, allocator, &name);
  if (s) {
    error = statusText(s);
    return false;
  }
  port.name = name ? name : "";
  if (name) statusText(e.AllocatorFree(allocator, name));
  ort::TypeInfo* type = nullptr;
  s = isInput ? e.SessionGetInputTypeInfo(session, index, &type)
              : e.SessionGetOutputTypeInfo(session, index, &type);
  if (s) {
    error = statusText(s);
    return false;
  }
  port.elementType = 0;
  port.shape.clear();
  const ort::TensorTypeAndShapeInfo* tensor = nullptr;
  if (succeeded(e.CastTypeInfoToTensorInfo(type, &tensor)) && tensor) {
    int elementType = 0;
    size_t rank = 0;
    statusText(e.GetTensorElementType(tensor, &elementType));
    statusText(e.GetDimensionsCount(tensor, &rank));
    port.elementType = elementType;
    port.shape.assign(rank, -1);
    if (rank) statusText(e.GetDimensions(tensor, port.shape.data(), rank));
  }
  e.ReleaseTypeInfo(type);
  return true;
}

std::unique_ptr<ModelSession> openModel(const std::string& path, std::string* error) {
  std::string why;
  if (!ensureRuntime(&why)) {
    if (error) *error = why;
    return nullptr;
  }
  Runtime& r = runtime();
  const ort::Entries& e = r.entries;
  auto session = std::make_unique<ModelSession>();
  session->path = path;
  session->handles = std::make_unique<ModelSession::Handles>();
  auto failed = [&](const std::string& text) {
    if (error) *error = "the model could not be opened: " + text;
    return std::unique_ptr<ModelSession>();
  };
  if (!r.env) return failed("the on-device AI runtime has no environment");
  ort::SessionOptions* options = makeSessionOptions(why);
  if (!options) return failed(why);
  ort::Status* s = e.CreateSession(r.env, path.c_str(), options, &session->handles->session);
  e.ReleaseSessionOptions(options);
  if (s) return failed(statusText(s));
  session->device = "CPU";
  session->directMLNote = "the DirectML provider is not in this runtime";
  if ((s = e.CreateCpuMemoryInfo(ort::kArenaAllocator, ort::kMemTypeDefault, &session->handles->memoryInfo)))
    return failed(statusText(s));
  size_t inputCount = 0, outputCount = 0;
  if ((s = e.SessionGetInputCount(session->handles->session, &inputCount))) return failed(statusText(s));
  if ((s = e.SessionGetOutputCount(session->handles->session, &outputCount))) return failed(statusText(s));
  for (size_t i = 0; i < inputCount + outputCount; ++i) {
    const bool isInput = i < inputCount;
    ModelPort port;
    if (!readModelPort(session->handles->session, isInput ? i : i - inputCount, isInput, port, why))
      return failed(why);
    (isInput ? session->inputs : session->outputs).push_back(std::move(port));
  }
  return session;
}

ModelSession::~ModelSession() {
  const Runtime& r = runtime();
  if (!handles || !r.api) return;
  if (handles->session) r.entries.ReleaseSession(handles->session);
  if (handles->memoryInfo) r.entries.ReleaseMemoryInfo(handles->memoryInfo);
}

bool ModelSession::run(const std::string& inputName, const std::vector<float>& data,
                       const std::vector<int64_t>& shape, std::vector<VXAITensor>& out, std::string* error) {
  out.clear();
  const Runtime& r = runtime();
  if (!handles || !handles->session || !r.api || outputs.empty()) {
    if (error) *error = "no session";
    return false;
  }
  size_t count = 0;
  if (!elementCount(shape.data(), shape.size(), count) || count == 0 || count != data.size()) {
    if (error) *error = "the input has the wrong size";
    return false;
  }
  int type = ort::kElementFloat;
  for (const ModelPort& p : inputs)
    if (p.name == inputName) {
      type = p.elementType;
      break;
    }
  std::vector<uint16_t> halves;
  std::vector<double> doubles;
  void* buffer = const_cast<float*>(data.data()); // the runtime only reads an input
  size_t elementBytes = sizeof(float);
  if (type == ort::kElementFloat16) {
    halves.resize(count);
    for (size_t i = 0; i < count; ++i) halves[i] = vxlib::imageio::pixel::halfFromFloat(data[i]);
    buffer = halves.data();
    elementBytes = sizeof(uint16_t);
  } else if (type == ort::kElementDouble) {
    doubles.assign(data.begin(), data.end());
    buffer = doubles.data();
    elementBytes = sizeof(double);
  } else {
    type = ort::kElementFloat;
  }
  const ort::Entries& e = r.entries;
  ort::Value* input = nullptr;
  if (ort::Status* s = e.CreateTensorWithDataAsOrtValue(handles->memoryInfo, buffer, count * elementBytes,
                                                        shape.data(), shape.size(), type, &input)) {
    if (error) *error = "the model did not answer: " + statusText(s);
    return false;
  }
  std::vector<const char*> names;
  for (const ModelPort& p : outputs) names.push_back(p.name.c_str());
  std::vector<ort::Value*> values(outputs.size(), nullptr);
  const char* inputNames[] = {inputName.c_str()};
  const ort::Value* inputs[] = {input};
  ort::Status* s =
      e.Run(handles->session, nullptr, inputNames, inputs, 1, names.data(), names.size(), values.data());
  e.ReleaseValue(input);
  if (s) {
    for (ort::Value* v : values)
      if (v) e.ReleaseValue(v);
    if (error) *error = "the model did not answer: " + statusText(s);
    return false;
  }
  bool readable = true;
  for (size_t i = 0; i < values.size(); ++i) {
    VXAITensor tensor;
    tensor.name = outputs[i].name;
    ort::TensorTypeAndShapeInfo* info = nullptr;
    int elementType = 0;
    size_t rank = 0, elements = 0;
    void* raw = nullptr;
    bool ok = values[i] && succeeded(e.GetTensorTypeAndShape(values[i], &info)) && info;
    if (ok) {
      statusText(e.GetTensorElementType(info, &elementType));
      statusText(e.GetDimensionsCount(info, &rank));
      tensor.shape.assign(rank, 0);
      if (rank) statusText(e.GetDimensions(info, tensor.shape.data(), rank));
      e.ReleaseTensorTypeAndShapeInfo(info);
      ok = elementCount(tensor.shape.data(), rank, elements) && elements > 0;
    }
    if (ok) ok = succeeded(e.GetTensorMutableData(values[i], &raw)) && raw;
    if (ok) ok = readValues(raw, elements, elementType, tensor.data);
    readable = readable && ok;
    if (values[i]) e.ReleaseValue(values[i]);
    out.push_back(std::move(tensor));
  }
  if (!readable) {
    if (error) *error = "the model answered with a tensor this build does not read";
    return false;
  }
  return true;
}

} // namespace pm::ai
