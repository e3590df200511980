// SPDX-License-Identifier: GPL-3.0-or-later
// The slots of the RAW engines' services and their stand-ins.
#include "decode/engine_services.h"

#include "foundation/compat/cf_object.h"
#include "foundation/compat/ns_strings.h"
#include "foundation/stand_ins.h"

#include <mutex>
#include <set>
#include <string_view>

namespace pm::decode {

namespace engine_services_detail {

// The installed sets. Each is replaced whole and handed out as a shared copy, so a call never
// runs under the lock and never sees half of an install.
struct Slots {
  std::mutex mutex;
  // Each pointer starts at a set of empty functions and is never null, so callers test the member
  // they want without testing the pointer.
  std::shared_ptr<const ClassicEngineFront> front = std::make_shared<ClassicEngineFront>();
  std::shared_ptr<const DevelopCoreSwitches> core = std::make_shared<DevelopCoreSwitches>();
  std::shared_ptr<const DevelopRendererFunctions> renderer = std::make_shared<DevelopRendererFunctions>();
  std::shared_ptr<const DevelopCoreRendering> rendering = std::make_shared<DevelopCoreRendering>();
  StandInEngineState standIn;
};

Slots& slots() {
  static Slots* instance = new Slots; // lives to the end of the process; workers may still call
  return *instance;
}

// -1 means no override; 0 and above replace the global mode on this thread. Being thread-local,
// both values need no lock, but no other thread can read or reset them.
thread_local int32_t threadOverride = -1;
thread_local bool threadWide = false;

// The lock covers only the copying of the pointer. The copy keeps its set alive through a call
// even if an install replaces the slot meanwhile.
std::shared_ptr<const ClassicEngineFront> front() {
  std::lock_guard lock(slots().mutex);
  return slots().front;
}
std::shared_ptr<const DevelopCoreSwitches> core() {
  std::lock_guard lock(slots().mutex);
  return slots().core;
}
std::shared_ptr<const DevelopRendererFunctions> renderer() {
  std::lock_guard lock(slots().mutex);
  return slots().renderer;
}
std::shared_ptr<const DevelopCoreRendering> rendering() {
  std::lock_guard lock(slots().mutex);
  return slots().rendering;
}

// Logs the stand-in line of a name the first time it is used.
void announce(std::string_view name) {
  pm::standin::announce("develop", name);
}

// The empty slots, by their stand-ins' names.
void listEmptyEngineSlots(pm::standin::Names& out) {
  // Each getter locks for itself, so the four sets are separate snapshots; an install between two
  // of them can show in one and not in another.
  const auto f = front();
  const auto c = core();
  const auto r = renderer();
  const auto rest = rendering();
  pm::standin::addEmpty(out, {{"fennicBridgeStatus", bool(f->fennicBridgeStatus)},
                              {"fennicIsSupported", bool(f->fennicIsSupported)},
                              {"mgraw::engineVersion", bool(f->engineVersion)},
                              {"mgraw::setMosaicFromBridge", bool(f->setMosaicFromBridge)},
                              {"fennicThumbnailJpeg", bool(f->fennicThumbnailJpeg)},
                              {"fennicFreeBytes", bool(f->fennicFreeBytes)},
                              {"JWRawInstallEngineHooks", bool(c->JWRawInstallEngineHooks)},
                              {"JWRawSetDecoderEngine", bool(c->JWRawSetDecoderEngine)},
                              {"JWRawSetThreadDecoderEngine", bool(c->JWRawSetThreadDecoderEngine)},
                              {"JWRawThreadDecoderEngine", bool(c->JWRawThreadDecoderEngine)},
                              {"JWRawSetThreadWideDecode", bool(c->JWRawSetThreadWideDecode)},
                              {"JWRawThreadWideDecode", bool(c->JWRawThreadWideDecode)},
                              {"JWRawDecoderModeFor", bool(c->JWRawDecoderModeFor)},
                              {"JWRawClassicActive", bool(c->JWRawClassicActive)},
                              {"JWRawClassicFailedBefore", bool(c->JWRawClassicFailedBefore)},
                              {"JWRawSetClassicEdgeDecodes", bool(c->JWRawSetClassicEdgeDecodes)},
                              {"JWRawSetClassicMosaicTag", bool(c->JWRawSetClassicMosaicTag)},
                              {"JWRawSetDecodeCacheFolder", bool(c->JWRawSetDecodeCacheFolder)},
                              {"JWRawRestImage", bool(rest->JWRawRestImage)},
                              {"JWRawDevelopChainImage", bool(r->JWRawDevelopChainImage)},
                              {"JWRendererSetGPUByDefault", bool(r->JWRendererSetGPUByDefault)},
                              {"JWRendererLastDevelopUsedGPU", bool(r->JWRendererLastDevelopUsedGPU)}});
}

// The initialiser is run for its effect: it registers the census during static initialisation.
// Nothing reads the value, hence the attribute.
[[maybe_unused]] const bool engineServicesCensus =
    pm::standin::registerTable("RAW engine services", listEmptyEngineSlots);

template <class R> R withStandIn(std::string_view name, const std::function<R(StandInEngineState&)>& body) {
  announce(name);
  std::lock_guard lock(slots().mutex);
  return body(slots().standIn);
}

// Reads the state without locking, so the caller must hold the mutex, as withStandIn does. An
// override on the calling thread wins over the global mode, and 0 is the answer for every mode or
// condition not named here.
int32_t standInModeFor(const std::string& path, const StandInEngineState& s) {
  const int32_t mode = threadOverride >= 0 ? threadOverride : s.globalMode;
  if (mode == 1) return 1;
  if (mode == 2) {
    const size_t dot = path.find_last_of("./");
    // Searching for the last dot or slash together keeps a dot in a folder name from passing as an
    // extension: "/a.raf/img" stops at the slash and gives 0, while "/a/img.RAF" stops at the dot
    // and gives 1.
    if (dot != std::string::npos && path[dot] == '.') {
      if (pm::text::asciiLowercase(std::string_view(path).substr(dot + 1)) == "raf") return 1;
    }
    return 0;
  }
  // Mode 3 needs the hooks; set before they are installed, it answers 0 until
  // JWRawInstallEngineHooks has run.
  if (mode == 3 && s.hooksInstalled) return 3;
  return 0;
}

// What the chain develop's stand-in answers: there is no develop to give a picture.
constexpr const char* kNoRendererText = "the develop renderer is not available";

} // namespace engine_services_detail

void installClassicEngineFront(ClassicEngineFront functions) {
  auto next = std::make_shared<const ClassicEngineFront>(std::move(functions));
  std::lock_guard lock(engine_services_detail::slots().mutex);
  engine_services_detail::slots().front = std::move(next);
}

void installDevelopCoreSwitches(DevelopCoreSwitches functions) {
  auto next = std::make_shared<const DevelopCoreSwitches>(std::move(functions));
  std::lock_guard lock(engine_services_detail::slots().mutex);
  engine_services_detail::slots().core = std::move(next);
}

// This set has a slot of its own, so installing the rendering leaves the switches untouched, and
// the other way round.
void installDevelopCoreRendering(DevelopCoreRendering functions) {
  auto next = std::make_shared<const DevelopCoreRendering>(std::move(functions));
  std::lock_guard lock(engine_services_detail::slots().mutex);
  engine_services_detail::slots().rendering = std::move(next);
}

void installDevelopRendererFunctions(DevelopRendererFunctions functions) {
  auto next = std::make_shared<const DevelopRendererFunctions>(std::move(functions));
  std::lock_guard lock(engine_services_detail::slots().mutex);
  engine_services_detail::slots().renderer = std::move(next);
}

namespace engine {

namespace esd = engine_services_detail;

// ---- Classic front ----------------------------------------------------------------------

bool fennicBridgeStatus(std::string* status) {
  if (auto f = esd::front(); f->fennicBridgeStatus) return f->fennicBridgeStatus(status);
  return esd::withStandIn<bool>("fennicBridgeStatus", [&](StandInEngineState& s) {
    // The text is optional, the result is not: a null status still gets the bound flag.
    if (status) *status = s.bridgeBound ? "bound (stand-in)" : "not bound";
    return s.bridgeBound;
  });
}

int32_t fennicIsSupported(const std::string& path) {
  if (auto f = esd::front(); f->fennicIsSupported) return f->fennicIsSupported(path);
  return esd::withStandIn<int32_t>(
      "fennicIsSupported", [](StandInEngineState& s) { return s.bridgeBound ? s.bridgeSupports : 0; });
}

std::string engineVersion() {
  if (auto f = esd::front(); f->engineVersion) return f->engineVersion();
  return esd::withStandIn<std::string>("mgraw::engineVersion",
                                       [](StandInEngineState& s) { return s.classicVersion; });
}

void setMosaicFromBridge(bool on) {
  if (auto f = esd::front(); f->setMosaicFromBridge) return f->setMosaicFromBridge(on);
  esd::withStandIn<void>("mgraw::setMosaicFromBridge",
                         [&](StandInEngineState& s) { s.mosaicFromBridge = on; });
}

uint8_t* fennicThumbnailJpeg(const std::string& path, size_t& length) {
  length = 0;
  if (auto f = esd::front(); f->fennicThumbnailJpeg) return f->fennicThumbnailJpeg(path, length);
  esd::announce("fennicThumbnailJpeg");
  return nullptr;
}

void fennicFreeBytes(uint8_t* bytes) {
  if (auto f = esd::front(); f->fennicFreeBytes) return f->fennicFreeBytes(bytes);
  esd::announce("fennicFreeBytes");
}

// ---- Develop core -----------------------------------------------------------------------

void JWRawInstallEngineHooks(const std::string& noiseProfileFolder) {
  if (auto f = esd::core(); f->JWRawInstallEngineHooks) return f->JWRawInstallEngineHooks(noiseProfileFolder);
  esd::withStandIn<void>("JWRawInstallEngineHooks", [&](StandInEngineState& s) {
    s.hooksInstalled = true;
    ++s.hookInstalls;
    // Installing also selects mode 3, so a mode chosen earlier is overwritten, and a repeated
    // install does so again. A mode meant to last has to be set afterwards.
    s.globalMode = 3;
    // An empty folder keeps the one from an earlier install instead of clearing it.
    if (!noiseProfileFolder.empty()) s.noiseProfileFolder = noiseProfileFolder;
  });
}

void JWRawSetDecoderEngine(int32_t mode) {
  if (auto f = esd::core(); f->JWRawSetDecoderEngine) return f->JWRawSetDecoderEngine(mode);
  // The mode is stored unchecked; standInModeFor later treats values it does not know as 0.
  esd::withStandIn<void>("JWRawSetDecoderEngine", [&](StandInEngineState& s) { s.globalMode = mode; });
}

void JWRawSetThreadDecoderEngine(int32_t mode) {
  if (auto f = esd::core(); f->JWRawSetThreadDecoderEngine) return f->JWRawSetThreadDecoderEngine(mode);
  esd::announce("JWRawSetThreadDecoderEngine");
  // All negative values become -1, the one mark for "no override", so -5 reads back as -1. Passing
  // 0 is a real override that hides a global mode of 3 on this thread.
  esd::threadOverride = mode < 0 ? -1 : mode;
}

int32_t JWRawThreadDecoderEngine() {
  if (auto f = esd::core(); f->JWRawThreadDecoderEngine) return f->JWRawThreadDecoderEngine();
  esd::announce("JWRawThreadDecoderEngine");
  return esd::threadOverride;
}

void JWRawSetThreadWideDecode(bool on) {
  if (auto f = esd::core(); f->JWRawSetThreadWideDecode) return f->JWRawSetThreadWideDecode(on);
  esd::announce("JWRawSetThreadWideDecode");
  esd::threadWide = on;
}

bool JWRawThreadWideDecode() {
  if (auto f = esd::core(); f->JWRawThreadWideDecode) return f->JWRawThreadWideDecode();
  esd::announce("JWRawThreadWideDecode");
  return esd::threadWide;
}

int32_t JWRawDecoderModeFor(const std::string& path) {
  if (auto f = esd::core(); f->JWRawDecoderModeFor) return f->JWRawDecoderModeFor(path);
  return esd::withStandIn<int32_t>("JWRawDecoderModeFor",
                                   [&](StandInEngineState& s) { return esd::standInModeFor(path, s); });
}

bool JWRawClassicActive() {
  if (auto f = esd::core(); f->JWRawClassicActive) return f->JWRawClassicActive();
  return esd::withStandIn<bool>("JWRawClassicActive", [](StandInEngineState& s) {
    // The same precedence as in standInModeFor, but without a path: mode 3 with hooks installed
    // does not depend on the file, so the two agree on when the answer is 3.
    const int32_t mode = esd::threadOverride >= 0 ? esd::threadOverride : s.globalMode;
    return mode == 3 && s.hooksInstalled;
  });
}

bool JWRawClassicFailedBefore(const std::string& path) {
  if (auto f = esd::core(); f->JWRawClassicFailedBefore) return f->JWRawClassicFailedBefore(path);
  // The path is looked up as given, not through a normalised key, so another spelling of the same
  // file is not found.
  return esd::withStandIn<bool>("JWRawClassicFailedBefore",
                                [&](StandInEngineState& s) { return s.classicFailedPaths.count(path) > 0; });
}

void JWRawSetClassicEdgeDecodes(bool on) {
  if (auto f = esd::core(); f->JWRawSetClassicEdgeDecodes) return f->JWRawSetClassicEdgeDecodes(on);
  // This setter and the two after it only record the value, which can be read back through
  // detail::standInState.
  esd::withStandIn<void>("JWRawSetClassicEdgeDecodes",
                         [&](StandInEngineState& s) { s.classicEdgeDecodes = on; });
}

void JWRawSetClassicMosaicTag(const std::string& tag) {
  if (auto f = esd::core(); f->JWRawSetClassicMosaicTag) return f->JWRawSetClassicMosaicTag(tag);
  esd::withStandIn<void>("JWRawSetClassicMosaicTag",
                         [&](StandInEngineState& s) { s.classicMosaicTag = tag; });
}

void JWRawSetDecodeCacheFolder(const std::string& folder) {
  if (auto f = esd::core(); f->JWRawSetDecodeCacheFolder) return f->JWRawSetDecodeCacheFolder(folder);
  esd::withStandIn<void>("JWRawSetDecodeCacheFolder",
                         [&](StandInEngineState& s) { s.decodeCacheFolder = folder; });
}

bool JWRawRestImage(const std::string& path, int64_t longEdge, int32_t mode, vxlib::imageio::Image& out,
                    std::string& error) {
  if (auto f = esd::rendering(); f->JWRawRestImage)
    return f->JWRawRestImage(path, longEdge, mode, out, error);
  // The attempt is counted before it is refused, and out is left untouched. The error is set after
  // the lock is released, as it belongs to the caller.
  esd::withStandIn<void>("JWRawRestImage", [](StandInEngineState& s) { ++s.restImageCalls; });
  error = "the develop core's own rendering is not available";
  return false;
}

// ---- Renderer ---------------------------------------------------------------------------

bool developRendererInstalled() {
  // The chain function alone decides: a set that brings only the GPU switches or the engine key
  // does not count as a renderer.
  return static_cast<bool>(esd::renderer()->JWRawDevelopChainImage);
}

std::string developRendererKey() {
  const auto f = esd::renderer();
  if (!f->JWRawDevelopChainImage) return {};
  std::string key = f->JWRendererEngineKey ? f->JWRendererEngineKey() : std::string();
  // A renderer without a key, or with an empty one, is called "develop", so the result is empty
  // exactly when no renderer is installed. Both tests use the same snapshot f, which an install in
  // between cannot change.
  return key.empty() ? "develop" : key;
}

CGImageRef JWRawDevelopChainImage(const std::string& path, const std::vector<ChainStep>& steps, int32_t mode,
                                  int64_t longEdge, const void* extraInput, int32_t gpuMode,
                                  JWDevelopError& error) {
  if (auto f = esd::renderer(); f->JWRawDevelopChainImage)
    return f->JWRawDevelopChainImage(path, steps, mode, longEdge, extraInput, gpuMode, error);
  esd::announce("JWRawDevelopChainImage");
  // The request is recorded by a function that takes the mutex itself; wrapping it in withStandIn
  // would lock the same mutex twice.
  const auto failure = detail::recordDevelopRequest(path, steps, mode, longEdge, gpuMode);
  error = failure ? *failure : JWDevelopError{esd::kNoRendererText, 0, ""};
  return nullptr;
}

void JWRendererSetGPUByDefault(bool on) {
  if (auto f = esd::renderer(); f->JWRendererSetGPUByDefault) return f->JWRendererSetGPUByDefault(on);
  esd::withStandIn<void>("JWRendererSetGPUByDefault", [&](StandInEngineState& s) { s.gpuByDefault = on; });
}

bool JWRendererLastDevelopUsedGPU() {
  if (auto f = esd::renderer(); f->JWRendererLastDevelopUsedGPU) return f->JWRendererLastDevelopUsedGPU();
  // Answers from developUsesGpu, a field apart from the gpuByDefault recorded above, so switching
  // the default does not change this answer.
  return esd::withStandIn<bool>("JWRendererLastDevelopUsedGPU",
                                [](StandInEngineState& s) { return s.developUsesGpu; });
}

} // namespace engine

namespace detail {

// Returns a copy made under the lock, so the caller can examine it at leisure while later calls go
// on changing the state.
StandInEngineState standInState() {
  std::lock_guard lock(engine_services_detail::slots().mutex);
  return engine_services_detail::slots().standIn;
}

// The change runs under the mutex, so several fields change as one step for other threads. It must
// not call the engine functions or standInState, which would wait for the same mutex.
void updateStandInState(const std::function<void(StandInEngineState&)>& change) {
  std::lock_guard lock(engine_services_detail::slots().mutex);
  change(engine_services_detail::slots().standIn);
}

// Keeps only the last request, while the counter goes on over all of them; extraInput is not
// passed on and so leaves no trace. The returned failure is a copy made before the lock is
// released; empty means that none was set.
std::optional<JWDevelopError> recordDevelopRequest(const std::string& path,
                                                   const std::vector<ChainStep>& steps, int32_t mode,
                                                   int64_t longEdge, int32_t gpuMode) {
  std::lock_guard lock(engine_services_detail::slots().mutex);
  StandInEngineState& s = engine_services_detail::slots().standIn;
  s.lastPath = path;
  s.lastSteps = steps;
  s.lastMode = mode;
  s.lastLongEdge = longEdge;
  s.lastGpuMode = gpuMode;
  ++s.developCalls;
  return s.developFailure;
}

void resetEngineServicesForTesting() {
  auto& s = engine_services_detail::slots();
  {
    std::lock_guard lock(s.mutex);
    s.standIn = StandInEngineState{};
    s.front = std::make_shared<ClassicEngineFront>();
    s.core = std::make_shared<DevelopCoreSwitches>();
    s.renderer = std::make_shared<DevelopRendererFunctions>();
    s.rendering = std::make_shared<DevelopCoreRendering>();
  }
  // Only the calling thread's overrides are cleared. A worker that set its own keeps them and must
  // reset them itself, with -1 and false.
  engine_services_detail::threadOverride = -1;
  engine_services_detail::threadWide = false;
}

} // namespace detail

} // namespace pm::decode
