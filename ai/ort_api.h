// SPDX-License-Identifier: GPL-3.0-or-later
// The entries of ONNX Runtime's C function table that the model runtime calls, typed by their
// published signatures and found by their place in the table.
//
// The library exports one function, OrtGetApiBase, whose base hands out the table of a requested
// API version: a struct of function pointers that only ever grows at its end, so an entry keeps
// its index in every later version. The objects the functions make are opaque here; a null
// status means success, any other status is freed with ReleaseStatus.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pm::ai::ort {

struct Status;
struct Env;
struct Session;
struct SessionOptions;
struct MemoryInfo;
struct Value;
struct TypeInfo;
struct TensorTypeAndShapeInfo;
struct Allocator;
struct Api; // the function table

// The table version asked for: the one of ONNX Runtime 1.22, the oldest release this build takes.
inline constexpr uint32_t kApiVersion = 22;

// Numbers the functions take (C enumerations, passed as int).
inline constexpr int kLoggingWarning = 2; // OrtLoggingLevel
inline constexpr int kOptimizeAll = 99;   // GraphOptimizationLevel
inline constexpr int kArenaAllocator = 1; // OrtAllocatorType
inline constexpr int kMemTypeDefault = 0; // OrtMemType
inline constexpr int kElementFloat = 1;   // ONNXTensorElementDataType
inline constexpr int kElementInt64 = 7;
inline constexpr int kElementFloat16 = 10;
inline constexpr int kElementDouble = 11;

// The export's result.
struct ApiBase {
  const Api* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)();
};
using GetApiBaseFn = const ApiBase* (*)();

// The entries the runtime calls.
struct Entries {
  const char* (*GetErrorMessage)(const Status* status);
  Status* (*CreateEnv)(int loggingLevel, const char* logId, Env** out);
  Status* (*CreateSession)(const Env* env, const char* modelPath, const SessionOptions* options,
                           Session** out);
  Status* (*Run)(Session* session, const void* runOptions, const char* const* inputNames,
                 const Value* const* inputs, size_t inputCount, const char* const* outputNames,
                 size_t outputCount, Value** outputs);
  Status* (*CreateSessionOptions)(SessionOptions** out);
  Status* (*SetSessionGraphOptimizationLevel)(SessionOptions* options, int level);
  Status* (*SessionGetInputCount)(const Session* session, size_t* out);
  Status* (*SessionGetOutputCount)(const Session* session, size_t* out);
  Status* (*SessionGetInputTypeInfo)(const Session* session, size_t index, TypeInfo** out);
  Status* (*SessionGetOutputTypeInfo)(const Session* session, size_t index, TypeInfo** out);
  Status* (*SessionGetInputName)(const Session* session, size_t index, Allocator* allocator, char** out);
  Status* (*SessionGetOutputName)(const Session* session, size_t index, Allocator* allocator, char** out);
  Status* (*CreateTensorWithDataAsOrtValue)(const MemoryInfo* info, void* data, size_t byteLength,
                                            const int64_t* shape, size_t shapeLength, int elementType,
                                            Value** out);
  Status* (*GetTensorMutableData)(Value* value, void** out);
  Status* (*CastTypeInfoToTensorInfo)(const TypeInfo* typeInfo, const TensorTypeAndShapeInfo** out);
  Status* (*GetTensorElementType)(const TensorTypeAndShapeInfo* info, int* out);
  Status* (*GetDimensionsCount)(const TensorTypeAndShapeInfo* info, size_t* out);
  Status* (*GetDimensions)(const TensorTypeAndShapeInfo* info, int64_t* values, size_t count);
  Status* (*GetTensorTypeAndShape)(const Value* value, TensorTypeAndShapeInfo** out);
  Status* (*CreateCpuMemoryInfo)(int allocatorType, int memType, MemoryInfo** out);
  Status* (*AllocatorFree)(Allocator* allocator, void* pointer);
  Status* (*GetAllocatorWithDefaultOptions)(Allocator** out);
  void (*ReleaseStatus)(Status* status);
  void (*ReleaseMemoryInfo)(MemoryInfo* info);
  void (*ReleaseSession)(Session* session);
  void (*ReleaseValue)(Value* value);
  void (*ReleaseTypeInfo)(TypeInfo* info);
  void (*ReleaseTensorTypeAndShapeInfo)(TensorTypeAndShapeInfo* info);
  void (*ReleaseSessionOptions)(SessionOptions* options);
};

// Each entry's place in the table.
enum Index : size_t {
  kGetErrorMessage = 2,
  kCreateEnv = 3,
  kCreateSession = 7,
  kRun = 9,
  kCreateSessionOptions = 10,
  kSetSessionGraphOptimizationLevel = 23,
  kSessionGetInputCount = 30,
  kSessionGetOutputCount = 31,
  kSessionGetInputTypeInfo = 33,
  kSessionGetOutputTypeInfo = 34,
  kSessionGetInputName = 36,
  kSessionGetOutputName = 37,
  kCreateTensorWithDataAsOrtValue = 49,
  kGetTensorMutableData = 51,
  kCastTypeInfoToTensorInfo = 55,
  kGetTensorElementType = 60,
  kGetDimensionsCount = 61,
  kGetDimensions = 62,
  kGetTensorTypeAndShape = 65,
  kCreateCpuMemoryInfo = 69,
  kAllocatorFree = 76,
  kGetAllocatorWithDefaultOptions = 78,
  kReleaseStatus = 93,
  kReleaseMemoryInfo = 94,
  kReleaseSession = 95,
  kReleaseValue = 96,
  kReleaseTypeInfo = 98,
  kReleaseTensorTypeAndShapeInfo = 99,
  kReleaseSessionOptions = 100,
};

// Fills every entry from the table; false (entries untouched) when the table is null or one of
// them is null.
bool bindEntries(const Api* table, Entries& entries);

} // namespace pm::ai::ort
