// SPDX-License-Identifier: GPL-3.0-or-later
// The develop core's edge around decoded RAW records (FennicImage): turning a record into the
// half-float raster every develop step reads, and asking the Classic engine for a record through
// the decode hooks installed at start-up, with a memo of files it failed on and one log line per
// decode. Every function may be called from any thread.
#pragma once

#include "develop/raster.h"
#include "fennic_ffi/fennic_ffi.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pm::develop {

// A Classic decode: (path, size code 0 full / 1 half, message buffer, its capacity, the
// "unsupported" flag to raise) → a record whose pixels and record come from malloc, or null.
using ClassicDecodeHook = std::function<FennicImage*(const char* path, uint32_t sizeCode, char* message,
                                                     size_t capacity, int* unsupported)>;

struct ClassicDecodeHooks {
  ClassicDecodeHook normal;                  // negative values clipped
  ClassicDecodeHook wide;                    // negative values kept (the thread's wide-decode flag)
  std::function<void(const char* line)> log; // decode lines; unset: the program log, "cameraraw"
};

// Replaces the installed hooks (start-up and tests).
void JWInstallClassicDecodeHooks(ClassicDecodeHooks hooks);

// Size of the Classic failure memo before it is emptied: it only spares repeated attempts.
inline constexpr size_t kClassicFailureMemoLimit = 4096;

// The record as an RGBA half raster (alpha 1, rows top to bottom), converted in 64-row bands;
// with the thread's wide-decode flag negative values keep their sign, else they become 0. Null
// for a null record or pixel pointer, a side below 1, a channel count other than 3, or when the
// pixels cannot be allocated. The record is not changed or freed. A picture made from a record
// registered for a noise measurement is handed to the recorder (JWNoiseProfileHandOff).
RasterRef JWImageFromFennic(const FennicImage* record);

// JWImageFromFennic for a record about to be released: the halfs are written over the record's own
// floats, so that no second picture-sized block is taken, and that block becomes the raster's (its
// unused end given back). The record's pixel pointer is then null; its other fields stay, and the
// caller releases it at once as it would have (fennic_free_image and JWReleaseClassicRecord free a
// record without pixels). The pixels must come from malloc, as every record's do. The same nulls as
// JWImageFromFennic, which leave the record untouched.
RasterRef JWImageFromFennicReleasing(FennicImage* record);

// A record from the Classic engine when the thread's engine for the path is the Classic one (3)
// and the matching hook is installed; null at once for a file whose (path, size, time) failed
// before. `half` 0 asks for full size. Logs "[mossgrain] full|half NAME: MESSAGE" or
// "[mossgrain] failed|unsupported NAME: MESSAGE — fennic decodes it".
FennicImage* JWClassicDecode(const std::string& path, int half);

// Whether the path's current (path, size, modification time) key is in the failure memo.
bool JWClassicFailureMemoContains(const std::string& path);

// Records the path's current (path, size, modification time) key in the failure memo (emptied
// first when it holds more than kClassicFailureMemoLimit keys). False when the file cannot be
// examined (nothing recorded).
bool JWClassicFailureMemoAdd(const std::string& path);

// Adds a record made with the C heap (a Classic edge decode, a cache load) to the Classic-record
// set, so that JWReleaseClassicRecord frees it rather than the bridge library. Null is ignored.
void JWRegisterProgramRecord(FennicImage* record);

// When the record came from JWClassicDecode or JWRegisterProgramRecord: removes it from the Classic-record
// set, frees its pixels and then the record with the program's heap, and returns true. False (nothing done)
// for any other record, which belongs to the bridge library's free function.
bool JWReleaseClassicRecord(FennicImage* record);

} // namespace pm::develop
