// SPDX-License-Identifier: GPL-3.0-or-later
// Running ONNX models on this computer: ONNX Runtime loaded once from beside the program, a model
// file opened as a session on the CPU, and one run on one input tensor whose outputs come back as
// floats whatever their element type.
//
// The library is loaded with dlopen on first use and never unloaded; a failed load is not tried
// again during the run (later callers get the same error at once). Nothing links against it: its
// functions are reached through the table its OrtGetApiBase hands out (ai/ort_api.h).
//
// Threads: loading is serialised by the runtime's lock; after it the table and environment are
// read without it. A ModelSession has no lock of its own: one run at a time per session (the
// holder's lock gives that). Log lines go to the "app" log, tagged "[ai] ".
#pragma once

#include "ai/ort_api.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pm::ai {

// The name of the library beside the program.
inline constexpr const char* kRuntimeLibraryName = "libonnxruntime.so.1";

// The process's ONNX Runtime: made on first use and never destroyed.
struct Runtime {
  std::mutex lock;     // guards loading and the fields below
  bool tried = false;  // a load was attempted (set before it)
  bool loaded = false; // it succeeded
  std::string error;   // why it failed; empty otherwise
  std::string version; // the library's own version text
  void* module = nullptr;
  const ort::Api* api = nullptr; // null until the table of the wanted version was handed out
  ort::Entries entries{};        // bound from api
  ort::Env* env = nullptr;       // null when creating it failed
};

// One input or output of a session.
struct ModelPort {
  std::string name;
  int32_t elementType = 0;    // 1 float, 7 int64, 10 float16, 11 double (others pass through); 0 not a tensor
  std::vector<int64_t> shape; // -1 for a free dimension
};

// One output of a run.
struct VXAITensor {
  std::string name;
  std::vector<float> data; // converted to float whatever the model's element type
  std::vector<int64_t> shape;

  // The image in the last two dimensions (the low 32 bits of each): false for fewer than two
  // dimensions, a side of 0 or less, or data shorter than height × width. The image is the first
  // height × width values, row-major.
  bool imageSize(int32_t& height, int32_t& width) const;
};

// One opened model file, owned by one holder.
class ModelSession {
public:
  ModelSession() = default;
  ~ModelSession(); // releases the session and memory description through the runtime's table
  ModelSession(const ModelSession&) = delete;
  ModelSession& operator=(const ModelSession&) = delete;

  // Runs the model on one input: the shape's element count (a dimension below 1 counts 0, an
  // empty shape 1) must be data.size(). A float16 or double input port gets converted copies;
  // any other (or an unknown name) gets data itself as floats, which must stay unchanged until
  // the run returns. On success outputs holds one tensor per output, in the session's order.
  bool run(const std::string& inputName, const std::vector<float>& data, const std::vector<int64_t>& shape,
           std::vector<VXAITensor>& outputs, std::string* error = nullptr);

  struct Handles {
    ort::Session* session = nullptr;
    ort::MemoryInfo* memoryInfo = nullptr; // CPU memory, for input tensors
  };
  std::unique_ptr<Handles> handles;
  std::vector<ModelPort> inputs;  // in the session's order
  std::vector<ModelPort> outputs; // in the session's order
  std::string device;             // "CPU"
  std::string directMLNote;       // why not DirectML: this runtime has no such provider
  std::string displayName;        // the model's name for log lines; set by the holder
  std::string path;               // the model file
};

// The process's runtime.
Runtime& runtime();

// Loads ONNX Runtime once; false (the runtime's error copied into error) when it is not loaded.
bool ensureRuntime(std::string* error = nullptr);

// Whether a regular file libonnxruntime.so.1 lies in executableFolder(); else the message for the
// user in error.
bool runtimeLibrariesPresent(std::string* error = nullptr);

// The running program's folder (or the tests' replacement); empty when unknown.
std::string executableFolder();
// Tests: the folder that stands for the program's (its library and its Models folder); empty
// restores the real one. Set before the first use of the runtime or the model store.
void setExecutableFolderForTesting(const std::string& folder);

// One load attempt into r (called by the load-once sequence, under r's lock; tests call it on
// runtimes of their own).
bool loadRuntime(Runtime& r);

// Session options for the CPU with every graph optimisation; null with error set on failure.
ort::SessionOptions* makeSessionOptions(std::string& error);

// Reads one port of a session (name, element type, shape).
bool readModelPort(ort::Session* session, size_t index, bool isInput, ModelPort& port, std::string& error);

// Opens a model file; empty with error set (the runtime's own error when it is not loaded).
std::unique_ptr<ModelSession> openModel(const std::string& path, std::string* error = nullptr);

// The status's message ("unknown error" when it has none); the status is released. Empty for null.
std::string statusText(ort::Status* status);

// The dynamic loader's last error text, or "error" when it has none.
std::string loaderErrorText();

// One "app" log line "[tag] text", the text printf-formatted and cut at 1023 bytes.
void logTagged(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Tests: forgets the runtime's state, so the next use loads again (what was loaded stays mapped).
void resetRuntimeForTesting();

} // namespace pm::ai
