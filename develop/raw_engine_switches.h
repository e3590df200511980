// SPDX-License-Identifier: GPL-3.0-or-later
// Which engine decodes RAW files for the develop core, and what ties the engines to it: the
// process-wide mode (0 the bridge library, 1 "apple", which the bridge serves, 3 the Classic
// engine first), each thread's override and wide flag, the Classic decode callbacks, the switches
// that shape a decode (hot-pixel repair, Classic edge decodes, the cache key suffixes), the log
// callbacks, the two codec hooks handed to the Classic engine, and the one installer of start-up.
//
// The process-wide state is written at start-up and read by every decode without a lock; each
// value is an atomic, so a later store (the engine preference applied again) is seen whole. The
// thread override and wide flag are thread-local. Every function may be called from any thread.
#pragma once

#include "develop/develop_step_log.h"
#include "develop/raw_cache.h"
#include "fennic_ffi/fennic_ffi.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pm::develop {

// Engine modes. kRawEngineNone only as a thread override: follow the process-wide mode.
inline constexpr int32_t kRawEngineNone = -1;
inline constexpr int32_t kRawEngineBridge = 0;
inline constexpr int32_t kRawEngineApple = 1;
inline constexpr int32_t kRawEngineClassic = 3;

// The bridge's hot-pixel threshold: a process-wide constant.
inline constexpr float kHotPixelThreshold = 7.0f;

// A Classic decode callback: (path, size code 0 full / 1 half / 2+ long edge, message buffer,
// its capacity, the "unsupported" flag) → a C-heap record, or null.
using JWClassicDecodeCallback = FennicImage* (*)(const char* path, uint32_t sizeCode, char* message,
                                                 size_t capacity, int* unsupported);
// A log callback: one line, never null when called by the decode.
using JWRawLogCallback = void (*)(const char* line);

// Process-wide mode.
void JWRawSetDecoderEngine(int32_t mode);
int32_t JWRawDecoderEngine();
// This thread's override (negative clears it) and wide flag.
void JWRawSetThreadDecoderEngine(int32_t mode);
int32_t JWRawThreadDecoderEngine();
void JWRawSetThreadWide(bool on);
bool JWRawThreadWide();
// The override when it is 0 or more, else the process-wide mode.
int32_t JWRawEffectiveMode();

void JWRawSetClassicDecoder(JWClassicDecodeCallback callback);
void JWRawSetClassicWideDecoder(JWClassicDecodeCallback callback);
JWClassicDecodeCallback JWRawClassicDecoder();
JWClassicDecodeCallback JWRawClassicWideDecoder();

void JWRawSetHotPixelRepair(bool on);
bool JWRawHotPixelRepair();
void JWRawSetClassicEdgeDecode(bool on);
bool JWRawClassicEdgeDecode();
// The separate noise-reduction develop step (the develop preparation's switch).
void JWSetSeparateNoiseStep(bool on);
bool JWSeparateNoiseStep();

// Null or "" stores null; any other text is copied (copies are kept for the process's life).
void JWRawSetClassicKeySuffix(const char* suffix);
void JWRawSetWideKeySuffix(const char* suffix);
const char* JWRawClassicKeySuffix(); // null when none
const char* JWRawWideKeySuffix();

void JWRawSetDecoderLog(JWRawLogCallback callback);
JWRawLogCallback JWRawDecoderLog();
void JWRawSetHotPixelLog(JWRawLogCallback callback);
JWRawLogCallback JWRawHotPixelLog();
// The develop steps' timing lines (develop_step_log.h); null = none.
void JWSetDevelopPerfLog(JWRawLogCallback callback);
JWRawLogCallback JWDevelopPerfLog();

// The folder noise profiles are estimated into (under the develop core's lock); "" = none.
void JWSetNoiseProfileFolder(const std::string& folder);

// 1 when the effective mode is 1; 3 when it is 3 and the Classic decode callback is installed;
// else 0 (the bridge).
int32_t JWRawDecoderModeFor(const std::string& path);
// The effective mode is 3 and the Classic decode callback is installed. The decode cache's names
// carry the Classic terms exactly when this holds.
bool JWRawClassicActive();
bool JWRawAppleModeFor(const std::string& path);
// The file, at its present size and modification time, is in the Classic failure memo.
bool JWRawClassicRefused(const std::string& path);

// The Classic engine's inflater: a zlib stream (2-byte header checked here, no preset
// dictionary, Adler-32 not checked) inflated into `destination`. 0 on success with the length
// stored through `length` (when given); 1 on failure, the destination untouched.
int JWClassicInflateHook(const uint8_t* source, size_t sourceLength, uint8_t* destination, size_t capacity,
                         size_t* length);
// The Classic engine's decoder of embedded encoded pictures: 1 channel gives gray bytes (the
// luma of a colour picture), 3 channels RGB bytes; *pixels becomes a malloc'd buffer of
// width × height × channels bytes. 0 on success, 1 on failure (*pixels null).
int JWClassicImageDecodeHook(const uint8_t* bytes, size_t length, int channels, uint8_t** pixels, int* width,
                             int* height);

// This thread's engine state as the decode cache's names carry it: the repair switch, whether
// the Classic engine decodes here (then its version and key suffix), the wide flag, the wide
// callback and suffix.
JWRawCacheEngineTerms JWRawEngineCacheTerms();

// The one-time set-up of start-up: separate noise step on, the perf log and the decoder log to
// the program log ("perf", "decoder"), the GPU's largest side 8192, hot-pixel repair on with its
// log to the perf log, the Classic engine's codec hooks, both Classic callbacks, the bridge
// camera colour, the wide key suffix "|pcm1", mode 3, and the noise-profile folder when given.
// It also puts these switches into the decode layer's slots.
void JWRawInstallEngineHooks(const std::string& noiseProfileFolder);

// Fills the decode layer's develop-core slots with the functions above (and the decode cache's
// folder setter, and the core's own rendering of a RAW file, raw_rest_image.h), and makes
// JWRawEngineCacheTerms the decode cache's source of engine terms.
// Called by JWRawInstallEngineHooks; tests call it alone.
void JWRawInstallDevelopCoreSwitches();

namespace detail {
// Every switch back to its value at process start (tests). This thread's state too.
void resetRawEngineSwitchesForTesting();
} // namespace detail

} // namespace pm::develop
