// SPDX-License-Identifier: GPL-3.0-or-later
// Libraries that stand where ONNX Runtime's lies, for the runtime's loading tests: one whose base
// offers no table ("1.0.0-test", or no version with FAKE_ORT_NO_VERSION), one whose export answers
// null (FAKE_ORT_NULL_BASE) and one without the export (FAKE_ORT_NO_EXPORT).
#include <cstdint>

namespace {

struct Base {
  const void* (*getApi)(uint32_t version);
  const char* (*versionString)();
};

[[maybe_unused]] const void* noTable(uint32_t) {
  return nullptr;
}
[[maybe_unused]] const char* version() {
#ifdef FAKE_ORT_NO_VERSION
  return "";
#else
  return "1.0.0-test";
#endif
}

} // namespace

#ifndef FAKE_ORT_NO_EXPORT
extern "C" __attribute__((visibility("default"))) const Base* OrtGetApiBase() {
#ifdef FAKE_ORT_NULL_BASE
  return nullptr;
#else
  static const Base base{noTable, version};
  return &base;
#endif
}
#else
extern "C" __attribute__((visibility("default"))) int SomethingElse() {
  return 0;
}
#endif
