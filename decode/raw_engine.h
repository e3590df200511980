// SPDX-License-Identifier: GPL-3.0-or-later
// Which engine develops RAW files: the bridge library (the "fennic" engine) or the built-in
// Classic engine. Resolves the RawDecoderEngine preference against the bridge's availability,
// pushes the result into the develop core (globally, and per thread around one develop), starts
// the core's engine switches once, and names a file's engine in the render recipe.
//
// Every function may be called from any thread; the state's lock is held only for a read or a
// store, never across a call into the engines.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pm::decode {

enum class RawEngine : int32_t { apple = 0, classic = 1, fennic = 2 };

// Develop-core decoder modes set here.
inline constexpr int32_t kDecoderModeBridge = 0;
inline constexpr int32_t kDecoderModeClassic = 3;

// The process-wide engine state (created on first use, never destroyed).
struct RawEngineState {
  std::mutex mutex;
  RawEngine engine = RawEngine::fennic;
  bool engineSet = false;
  bool started = false;
  std::string rawDecodeCacheFolder; // UTF-8; empty when none was set
};

// What the browser's start hands over.
struct RawEngineSetup {
  std::string enginePreference; // RawDecoderEngine, empty when unset
  std::string rawDecodeCacheFolder;
  std::string noiseProfileFolder; // empty: the default folder
  bool gpuDevelopByDefault = false;
};

// A thread's engine selection in the develop core, saved around one develop.
struct ThreadEngineSelection {
  int32_t engineOverride = -1; // negative: none
  bool wideDecode = false;
};

// The editor's question: which engine develops this file (1 Classic, 2 bridge); valid for RAW only.
struct EngineChoice {
  int32_t engine = 0;
  bool valid = false;
};

RawEngineState& rawEngineState();

// Resolves a preference value ("apple", "classic", anything else = "fennic", compared exactly),
// sets the core's global mode and logs the choice. True when a previous resolution chose another
// engine.
bool applyEnginePreference(std::string_view value, std::string_view origin);
void startRawEngines(const RawEngineSetup& setup);
RawEngine currentEngine();
int32_t decoderModeOf(RawEngine engine);
// Engine names are compared ignoring ASCII case; an empty or unknown name follows the preference.
int32_t decoderModeFor(std::string_view path, std::string_view engineName);
EngineChoice engineChoiceFor(std::string_view path, std::string_view engineName);
// Always paired on the same thread around one develop, also when the develop fails.
ThreadEngineSelection selectEngineForThread(std::string_view path, std::string_view engineName, bool wide);
void restoreEngineForThread(const ThreadEngineSelection& saved);
// "Apple", "Classic", "fennic".
const char* engineDisplayName(RawEngine engine);
// The generation of the bridge library's pictures: raised whenever the same file decodes to other
// colours, so that the previews, thumbnails and decoded pictures cached before are made again.
inline constexpr std::string_view kBridgePictureGeneration = "colour-2";
// The render recipe's engine member of a RAW file: "fennic colour-2|kq3" (the bridge's picture
// generation) or "classic <version>|kq3".
std::optional<std::string> rawEngineKey(std::string_view path, std::string_view engineName);
void setRawDecodeCacheFolder(const std::string& folder);
std::string getRawDecodeCacheFolder();

// Restores the selection saved at construction when it goes out of scope.
class ScopedThreadEngine {
public:
  ScopedThreadEngine(std::string_view path, std::string_view engineName, bool wide)
      : saved_(selectEngineForThread(path, engineName, wide)) {}
  ~ScopedThreadEngine() { restoreEngineForThread(saved_); }
  ScopedThreadEngine(const ScopedThreadEngine&) = delete;
  ScopedThreadEngine& operator=(const ScopedThreadEngine&) = delete;

private:
  ThreadEngineSelection saved_;
};

namespace detail {
// A fresh state, as at process start (tests).
void resetRawEngineStateForTesting();
} // namespace detail

} // namespace pm::decode
