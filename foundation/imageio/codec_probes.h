// SPDX-License-Identifier: GPL-3.0-or-later
// Which image codecs this process can use: each format library is asked once what it supports,
// and a HEIF summary (routes, a user notice, one log line) is built from the answers.
//
// Both records are built once per process on first request, from any thread (concurrent first
// callers wait for the one run), and never change afterwards, so reads need no lock.
#pragma once

#include <string>
#include <vector>

namespace vxlib::imageio {

// One format library as the probe found it.
struct CodecLibraryProbe {
  std::string name;    // "libjpeg-turbo", "libpng", "libtiff", "giflib", "libwebp", "libjxl", "libheif"
  std::string version; // the library's own version text; empty when it is missing
  bool present = false;
  std::vector<std::string> decodes; // type identifiers the program reads through it
  std::vector<std::string> encodes; // type identifiers the program writes through it
  std::string note;                 // what is missing or refused, and why; empty when nothing
};

// The answers of the libraries. There is no system image-codec registry to ask: every codec is a
// library, and HEIF-family files go through libheif (loaded at run time) and its plugins.
struct CodecProbes {
  bool libheif = false;                     // libheif.so.1 loaded and accepted
  std::string libheifVersion;               // libheif's version text when loaded
  std::string libheifDiagnosis;             // why libheif cannot be used; empty when it can
  bool hevcDecoder = false;                 // libheif decodes HEVC (HEIC)
  bool hevcEncoder = false;                 // libheif encodes HEVC (HEIC)
  bool av1Decoder = false;                  // libheif decodes AV1 (AVIF)
  bool av1Encoder = false;                  // libheif encodes AV1 (AVIF)
  std::string hevcDecoderWhy;               // why there is no HEVC decoder; empty when there is one
  std::string hevcEncoderWhy;               // why there is no HEVC encoder; empty when there is one
  bool tiffLzw = false;                     // libtiff was built with LZW
  bool tiffDeflate = false;                 // libtiff was built with Deflate (ZIP)
  std::vector<CodecLibraryProbe> libraries; // in a fixed order, libheif last
};

// Runs the probe once; every later call returns the same record at once.
const CodecProbes& probeCodecs();

// Whether libheif has an HEVC encoder (encoder true) or decoder (false); asks the probe.
bool hevcTransformAvailable(bool encoder);

// The HEIF summary the decoder, encoder and export format list choose their route by.
struct HeifSupport {
  bool canDecode = false;
  bool canEncode = false;
  bool canEncode10BitPQ = false; // always false: HEIC is written with 8 bits only
  std::string decodeRoute;       // "libheif.so.1" or empty
  std::string encodeRoute;       // "libheif.so.1" or empty
  std::string notice;            // shown to the user where HEIC is offered
};

// The route name of libheif in HeifSupport.
inline constexpr const char* kLibheifRoute = "libheif.so.1";

// The process-wide summary, built from probeCodecs() on the first call, which also writes its
// log line (category "image").
const HeifSupport& heifSupport();

// The summary for given probe answers (no side effects).
HeifSupport buildHeifSupport(const CodecProbes& probes);

// The summary's log line for given probe answers and their summary.
std::string heifSupportLogLine(const CodecProbes& probes, const HeifSupport& support);

} // namespace vxlib::imageio
