// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW engines' services that preview decoding uses but higher layers provide: the Classic
// engine's front (fennic bridge status, the Classic version), the develop core's engine switches
// and its own rendering of a RAW file, and the develop renderer's chain develop (its steps are
// decode/chain_step.h's records, read from chain text in this layer). Each service is a
// slot: the program's start installs the real functions, tests install fakes, and an empty slot
// falls back to a stand-in that logs "stand-in: <name>" (category "develop", the first call of
// each name only) and answers as below. A stand-in that stands for pixels fails: it never hands
// out a made-up picture.
//
// Every function may be called from any thread. Installing is meant for start-up (and tests);
// calls made meanwhile use either the old or the new function, never a mixture of one call.
#pragma once

#include "decode/chain_step.h"
#include "foundation/compat/cg_image.h"
#include "foundation/compat/ns_any.h"
#include "foundation/imageio/image.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pm::decode {

// Why a chain develop gave no picture.
struct JWDevelopError {
  std::string message;
  int64_t code = 0;
  std::string detail;
};

// The Classic engine's front and the bridge's status (raw/ provides them).
struct ClassicEngineFront {
  // True when libfennic_ffi.so is bound; the text gets the binding's status.
  std::function<bool(std::string* status)> fennicBridgeStatus;
  // Not zero when the bridge reads the file as RAW.
  std::function<int32_t(const std::string& path)> fennicIsSupported;
  // The Classic engine's version text ("mossgrain-raw 0.4.0 ...").
  std::function<std::string()> engineVersion;
  std::function<void(bool on)> setMosaicFromBridge;
  // The bridge's embedded preview JPEG of a RAW file (the buffer belongs to the bridge; hand it
  // back with fennicFreeBytes), or null with length 0 when the bridge is not bound or has none.
  std::function<uint8_t*(const std::string& path, size_t& length)> fennicThumbnailJpeg;
  // Returns such a buffer to the bridge; nothing for null.
  std::function<void(uint8_t* bytes)> fennicFreeBytes;
};

// The develop core's engine switches (the develop layer provides them). Modes: 0 the bridge
// (default), 1 the bridge, 2 the bridge for .raf only, 3 the Classic engine; negative = no override.
struct DevelopCoreSwitches {
  std::function<void(const std::string& noiseProfileFolder)> JWRawInstallEngineHooks;
  std::function<void(int32_t mode)> JWRawSetDecoderEngine;
  std::function<void(int32_t mode)> JWRawSetThreadDecoderEngine;
  std::function<int32_t()> JWRawThreadDecoderEngine;
  std::function<void(bool on)> JWRawSetThreadWideDecode;
  std::function<bool()> JWRawThreadWideDecode;
  std::function<int32_t(const std::string& path)> JWRawDecoderModeFor;
  std::function<bool()> JWRawClassicActive;
  std::function<bool(const std::string& path)> JWRawClassicFailedBefore;
  std::function<void(bool on)> JWRawSetClassicEdgeDecodes;
  std::function<void(const std::string& tag)> JWRawSetClassicMosaicTag;
  std::function<void(const std::string& folder)> JWRawSetDecodeCacheFolder;
};

// The develop core's own rendering of a RAW file (the develop layer provides it): what a RAW
// preview shows while no develop renderer is installed.
struct DevelopCoreRendering {
  // The file decoded by the engine the calling thread's selection picks, developed with every
  // setting at rest, upright by the file's own orientation and then turned by `mode` (EXIF 1 to
  // 8), its longer side at most longEdge, as 8-bit sRGB. False with the error filled.
  std::function<bool(const std::string& path, int64_t longEdge, int32_t mode, vxlib::imageio::Image& out,
                     std::string& error)>
      JWRawRestImage;
};

// GPU modes of a chain develop.
inline constexpr int32_t kGpuModeRendererChoice = 0;
inline constexpr int32_t kGpuModeCpu = 1;
inline constexpr int32_t kGpuModeGpu = 2;

// The develop renderer's chain develop (the develop layer provides it).
struct DevelopRendererFunctions {
  // A new picture (the caller releases it) or null with the error filled. Its stand-in always
  // fails ("the develop renderer is not available").
  std::function<CGImageRef(const std::string& path, const std::vector<ChainStep>& steps, int32_t mode,
                           int64_t longEdge, const void* extraInput, int32_t gpuMode, JWDevelopError& error)>
      JWRawDevelopChainImage;
  std::function<void(bool on)> JWRendererSetGPUByDefault;
  std::function<bool()> JWRendererLastDevelopUsedGPU;
  // The renderer's engine and version text ("kq-render-1"): the thumbnail cache keeps it with
  // every level the renderer made, so that a new version makes them again. Optional.
  std::function<std::string()> JWRendererEngineKey;
};

// Each install replaces the earlier set; empty members use the stand-ins.
void installClassicEngineFront(ClassicEngineFront functions);
void installDevelopCoreSwitches(DevelopCoreSwitches functions);
void installDevelopCoreRendering(DevelopCoreRendering functions);
void installDevelopRendererFunctions(DevelopRendererFunctions functions);

// The calls preview decoding makes: the installed function, else the stand-in.
namespace engine {
bool fennicBridgeStatus(std::string* status = nullptr);
int32_t fennicIsSupported(const std::string& path);
std::string engineVersion();
void setMosaicFromBridge(bool on);
uint8_t* fennicThumbnailJpeg(const std::string& path, size_t& length);
void fennicFreeBytes(uint8_t* bytes);

void JWRawInstallEngineHooks(const std::string& noiseProfileFolder);
void JWRawSetDecoderEngine(int32_t mode);
void JWRawSetThreadDecoderEngine(int32_t mode);
int32_t JWRawThreadDecoderEngine();
void JWRawSetThreadWideDecode(bool on);
bool JWRawThreadWideDecode();
int32_t JWRawDecoderModeFor(const std::string& path);
bool JWRawClassicActive();
bool JWRawClassicFailedBefore(const std::string& path);
void JWRawSetClassicEdgeDecodes(bool on);
void JWRawSetClassicMosaicTag(const std::string& tag);
void JWRawSetDecodeCacheFolder(const std::string& folder);

bool JWRawRestImage(const std::string& path, int64_t longEdge, int32_t mode, vxlib::imageio::Image& out,
                    std::string& error);

// True when a develop renderer fills the chain develop's slot: the pictures of RAW and edited
// photos are then its develops, not the fall-backs that stand in while there is none.
bool developRendererInstalled();
// The installed renderer's engine key (its JWRendererEngineKey, "develop" when it gives none);
// empty while no renderer is installed.
std::string developRendererKey();

CGImageRef JWRawDevelopChainImage(const std::string& path, const std::vector<ChainStep>& steps, int32_t mode,
                                  int64_t longEdge, const void* extraInput, int32_t gpuMode,
                                  JWDevelopError& error);
void JWRendererSetGPUByDefault(bool on);
bool JWRendererLastDevelopUsedGPU();
} // namespace engine

// What the stand-ins keep, so tests (and a program without the RAW layers) see a consistent
// engine. The per-thread override and wide-decode flag live in thread-local storage.
struct StandInEngineState {
  // Classic front: "not bound" until a test says otherwise.
  bool bridgeBound = false;
  int32_t bridgeSupports = 0; // fennicIsSupported's answer for every path
  std::string classicVersion = "mossgrain-raw 0.4.0";
  bool mosaicFromBridge = false;
  // Develop core.
  int32_t globalMode = 0;
  bool hooksInstalled = false; // the Classic decode callbacks are in place
  int32_t hookInstalls = 0;
  std::string noiseProfileFolder;
  bool classicEdgeDecodes = false;
  std::string classicMosaicTag;
  std::string decodeCacheFolder;
  std::set<std::string> classicFailedPaths;
  // Renderer.
  bool gpuByDefault = false;
  bool developUsesGpu = false;                  // what JWRendererLastDevelopUsedGPU answers
  std::optional<JWDevelopError> developFailure; // set: the chain develop fails with it, not the default
  // The last chain develop's request.
  std::string lastPath;
  std::vector<ChainStep> lastSteps;
  int32_t lastMode = 0;
  int64_t lastLongEdge = 0;
  int32_t lastGpuMode = -1;
  int32_t developCalls = 0;
  int32_t restImageCalls = 0; // calls of the develop core's rendering stand-in
};

namespace detail {
StandInEngineState standInState();
// Changes the stand-ins' state under their lock.
void updateStandInState(const std::function<void(StandInEngineState&)>& change);
// Records a chain develop's request in that state (the stand-in's, and a test renderer's) and
// returns the state's developFailure.
std::optional<JWDevelopError> recordDevelopRequest(const std::string& path,
                                                   const std::vector<ChainStep>& steps, int32_t mode,
                                                   int64_t longEdge, int32_t gpuMode);
// Back to a fresh state, this thread's override and flag cleared, and every slot empty.
void resetEngineServicesForTesting();
} // namespace detail

} // namespace pm::decode
