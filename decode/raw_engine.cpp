// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW engine choice: preference resolution, the one-time engine start, per-thread selection
// and the render recipe's engine key.
#include "decode/raw_engine.h"

#include "decode/engine_services.h"
#include "foundation/compat/ns_strings.h"
#include "foundation/filetypes.h"
#include "foundation/folders.h"
#include "foundation/log.h"

#include <filesystem>
#include <mutex>

namespace pm::decode {

namespace raw_engine_detail {
constexpr std::string_view kAppleNote =
    " \u2014 the Apple engine does not exist on Linux: fennic develops instead";
constexpr std::string_view kBridgeMissingNote =
    " \u2014 libfennic_ffi.so is not available: the RAW engine falls back to Classic (Mossgrain) for this "
    "installation, and the cache keys carry the Classic engine term";
// The version of the engine key's form; a new form changes every RAW preview's key.
constexpr std::string_view kEngineKeyForm = "|kq3";
// The text decode cache keys carry after the Classic version, for mosaics taken from the bridge.
constexpr std::string_view kClassicMosaicTag = "|mgmosaic1";
// Shown with the cache folder; the cap itself is the cache upkeep's.
constexpr int kRawDecodeCacheCapGB = 5;
} // namespace raw_engine_detail

RawEngineState& rawEngineState() {
  static RawEngineState* state = new RawEngineState; // never destroyed: workers may ask at exit
  return *state;
}

const char* engineDisplayName(RawEngine engine) {
  switch (engine) {
  case RawEngine::apple:
    return "Apple";
  case RawEngine::classic:
    return "Classic";
  default:
    return "fennic";
  }
}

bool applyEnginePreference(std::string_view value, std::string_view origin) {
  // Resolutions run one at a time, so the engine stored last is also the core's global mode
  // (the state's own lock is never held across the calls into the engines).
  static std::mutex resolutionMutex;
  std::lock_guard resolution(resolutionMutex);
  RawEngine requested = RawEngine::fennic;
  if (value == "apple")
    requested = RawEngine::apple;
  else if (value == "classic")
    requested = RawEngine::classic;

  const bool bound = engine::fennicBridgeStatus(nullptr);
  const RawEngine resolved =
      requested == RawEngine::classic || !bound ? RawEngine::classic : RawEngine::fennic;

  RawEngine previous;
  bool wasSet;
  {
    RawEngineState& state = rawEngineState();
    std::lock_guard lock(state.mutex);
    previous = state.engine;
    wasSet = state.engineSet;
    state.engine = resolved;
    state.engineSet = true;
  }
  engine::JWRawSetDecoderEngine(resolved == RawEngine::classic ? kDecoderModeClassic : kDecoderModeBridge);

  std::string line = "default ";
  line += engineDisplayName(resolved);
  line += " (";
  line += origin;
  line += ")";
  if (requested == RawEngine::apple) line += raw_engine_detail::kAppleNote;
  if (requested != RawEngine::classic && resolved == RawEngine::classic)
    line += raw_engine_detail::kBridgeMissingNote;
  pm::log::write("raw-engine", line);

  return wasSet && previous != resolved;
}

void startRawEngines(const RawEngineSetup& setup) {
  bool wasStarted;
  {
    RawEngineState& state = rawEngineState();
    std::lock_guard lock(state.mutex);
    wasStarted = state.started;
    state.started = true;
  }
  if (!wasStarted) {
    engine::JWRawInstallEngineHooks(setup.noiseProfileFolder.empty() ? pm::folders::noiseProfiles()
                                                                     : setup.noiseProfileFolder);
    engine::JWRawSetClassicEdgeDecodes(true);
    engine::setMosaicFromBridge(true);
    engine::JWRawSetClassicMosaicTag(std::string(raw_engine_detail::kClassicMosaicTag));
    engine::JWRendererSetGPUByDefault(setup.gpuDevelopByDefault);
  }
  setRawDecodeCacheFolder(setup.rawDecodeCacheFolder);
  applyEnginePreference(setup.enginePreference, wasStarted ? "install" : "launch");
}

RawEngine currentEngine() {
  RawEngineState& state = rawEngineState();
  std::lock_guard lock(state.mutex);
  return state.engine;
}

int32_t decoderModeOf(RawEngine engine) {
  if (engine == RawEngine::classic) return kDecoderModeClassic;
  return engine::fennicBridgeStatus(nullptr) ? kDecoderModeBridge : kDecoderModeClassic;
}

int32_t decoderModeFor(std::string_view path, std::string_view engineName) {
  if (!pm::filetypes::isRawFile(path)) return kDecoderModeBridge;
  const std::string name = pm::text::asciiLowercase(engineName);
  if (name == "fennic" || name == "apple")
    return engine::fennicBridgeStatus(nullptr) ? kDecoderModeBridge : kDecoderModeClassic;
  if (name == "classic") return kDecoderModeClassic;
  return decoderModeOf(currentEngine());
}

EngineChoice engineChoiceFor(std::string_view path, std::string_view engineName) {
  const int32_t mode = decoderModeFor(path, engineName);
  if (!pm::filetypes::isRawFile(path)) return {};
  return EngineChoice{mode == kDecoderModeClassic ? 1 : 2, true};
}

ThreadEngineSelection selectEngineForThread(std::string_view path, std::string_view engineName, bool wide) {
  ThreadEngineSelection saved;
  saved.engineOverride = engine::JWRawThreadDecoderEngine();
  saved.wideDecode = engine::JWRawThreadWideDecode();
  engine::JWRawSetThreadDecoderEngine(decoderModeFor(path, engineName));
  if (wide && pm::filetypes::isRawFile(path)) engine::JWRawSetThreadWideDecode(true);
  return saved;
}

void restoreEngineForThread(const ThreadEngineSelection& saved) {
  engine::JWRawSetThreadDecoderEngine(saved.engineOverride);
  engine::JWRawSetThreadWideDecode(saved.wideDecode);
}

std::optional<std::string> rawEngineKey(std::string_view path, std::string_view engineName) {
  if (!pm::filetypes::isRawFile(path)) return std::nullopt;
  if (decoderModeFor(path, engineName) == kDecoderModeClassic)
    return "classic " + engine::engineVersion() + std::string(raw_engine_detail::kEngineKeyForm);
  return "fennic " + std::string(kBridgePictureGeneration) + std::string(raw_engine_detail::kEngineKeyForm);
}

void setRawDecodeCacheFolder(const std::string& folder) {
  if (!folder.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }
  {
    RawEngineState& state = rawEngineState();
    std::lock_guard lock(state.mutex);
    state.rawDecodeCacheFolder = folder;
  }
  engine::JWRawSetDecodeCacheFolder(folder);
  if (!folder.empty())
    pm::log::writef("raw-decode-cache", "%s (cap %d GB)", folder.c_str(),
                    raw_engine_detail::kRawDecodeCacheCapGB);
}

std::string getRawDecodeCacheFolder() {
  RawEngineState& state = rawEngineState();
  std::lock_guard lock(state.mutex);
  return state.rawDecodeCacheFolder;
}

namespace detail {
void resetRawEngineStateForTesting() {
  RawEngineState& state = rawEngineState();
  std::lock_guard lock(state.mutex);
  state.engine = RawEngine::fennic;
  state.engineSet = false;
  state.started = false;
  state.rawDecodeCacheFolder.clear();
}
} // namespace detail

} // namespace pm::decode
