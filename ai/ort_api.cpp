// SPDX-License-Identifier: GPL-3.0-or-later
// Binding the typed entries of ONNX Runtime's function table by their indices.
#include "ai/ort_api.h"

#include <cstring>

namespace pm::ai::ort {

namespace {

// The table's slot at index, read into a typed function pointer of the same size.
template <class F> bool take(const void* const* slots, size_t index, F& out) {
  // The copy below moves exactly one slot, so a target whose function pointers have another size
  // must fail to compile rather than bind half an address.
  static_assert(sizeof(F) == sizeof(void*));
  // A null slot leaves out unwritten and ends the caller's && chain.
  if (!slots[index]) return false;
  // The bytes are copied because C++ does not guarantee a cast from an object pointer to a
  // function pointer.
  std::memcpy(&out, &slots[index], sizeof out);
  return true;
}

} // namespace

bool bindEntries(const Api* table, Entries& entries) {
  if (!table) return false;
  // Api is only declared, so the table is read as a plain array of pointers: with 8-byte pointers
  // kRun = 9 lies at byte 72.
  const auto* slots = reinterpret_cast<const void* const*>(table);
  // Filled apart from the caller's entries, so that a failure halfway leaves those as they were.
  Entries e{};
  // F is deduced from the field, so index and field must name the same entry; the compiler cannot
  // check that. A new entry needs its field, its index and a take here, otherwise it stays null
  // although the result is true.
  const bool all =
      take(slots, kGetErrorMessage, e.GetErrorMessage) && take(slots, kCreateEnv, e.CreateEnv) &&
      take(slots, kCreateSession, e.CreateSession) && take(slots, kRun, e.Run) &&
      take(slots, kCreateSessionOptions, e.CreateSessionOptions) &&
      take(slots, kSetSessionGraphOptimizationLevel, e.SetSessionGraphOptimizationLevel) &&
      take(slots, kSessionGetInputCount, e.SessionGetInputCount) &&
      take(slots, kSessionGetOutputCount, e.SessionGetOutputCount) &&
      take(slots, kSessionGetInputTypeInfo, e.SessionGetInputTypeInfo) &&
      take(slots, kSessionGetOutputTypeInfo, e.SessionGetOutputTypeInfo) &&
      take(slots, kSessionGetInputName, e.SessionGetInputName) &&
      take(slots, kSessionGetOutputName, e.SessionGetOutputName) &&
      take(slots, kCreateTensorWithDataAsOrtValue, e.CreateTensorWithDataAsOrtValue) &&
      take(slots, kGetTensorMutableData, e.GetTensorMutableData) &&
      take(slots, kCastTypeInfoToTensorInfo, e.CastTypeInfoToTensorInfo) &&
      take(slots, kGetTensorElementType, e.GetTensorElementType) &&
      take(slots, kGetDimensionsCount, e.GetDimensionsCount) &&
      take(slots, kGetDimensions, e.GetDimensions) &&
      take(slots, kGetTensorTypeAndShape, e.GetTensorTypeAndShape) &&
      take(slots, kCreateCpuMemoryInfo, e.CreateCpuMemoryInfo) &&
      take(slots, kAllocatorFree, e.AllocatorFree) &&
      take(slots, kGetAllocatorWithDefaultOptions, e.GetAllocatorWithDefaultOptions) &&
      take(slots, kReleaseStatus, e.ReleaseStatus) && take(slots, kReleaseMemoryInfo, e.ReleaseMemoryInfo) &&
      take(slots, kReleaseSession, e.ReleaseSession) && take(slots, kReleaseValue, e.ReleaseValue) &&
      take(slots, kReleaseTypeInfo, e.ReleaseTypeInfo) &&
      take(slots, kReleaseTensorTypeAndShapeInfo, e.ReleaseTensorTypeAndShapeInfo) &&
      take(slots, kReleaseSessionOptions, e.ReleaseSessionOptions);
  if (!all) return false;
  entries = e;
  return true;
}

} // namespace pm::ai::ort
