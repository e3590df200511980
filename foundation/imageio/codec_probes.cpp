// SPDX-License-Identifier: GPL-3.0-or-later
// The codec probe: version and abilities of each format library, and the HEIF summary.
#include "foundation/imageio/codec_probes.h"

#include "foundation/imageio/heif_api.h"
#include "foundation/imageio/type_identification.h"
#include "foundation/log.h"

#include <cstdio>
#include <cstring>

// The format libraries' C headers.
#include <cstddef>
extern "C" {
#include <jpeglib.h>
}
#include <gif_lib.h>
#include <jxl/decode.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>

namespace vxlib::imageio {

namespace {

// The # operator does not expand its argument, so the outer macro expands it first and this inner
// one quotes the result. Used directly, it would give the text LIBJPEG_TURBO_VERSION instead of
// the number behind that name.
#define PM_STRINGIFY_INNER(x) #x
#define PM_STRINGIFY(x) PM_STRINGIFY_INNER(x)

std::string dotted(unsigned major, unsigned minor, unsigned patch) {
  char text[48];
  // Three 10-digit numbers, two dots and the terminator take 33 bytes, so 32-bit parts cannot be
  // cut short.
  std::snprintf(text, sizeof text, "%u.%u.%u", major, minor, patch);
  return text;
}

// libtiff answers "LIBTIFF, Version 4.5.0\nCopyright ..."; the number after "Version ".
std::string tiffVersion() {
  const char* text = TIFFGetVersion();
  if (!text) return {};
  const char* at = std::strstr(text, "Version ");
  // Without the marker the version stays empty, while tiffProbe still reports the library as
  // present.
  if (!at) return {};
  at += std::strlen("Version ");
  std::string version;
  while (*at && *at != '\n' && *at != ' ') version.push_back(*at++);
  return version;
}

// The std::string constructor that takes a string_view is explicit, so the braced identifier lists
// below need the conversion spelled out.
std::string s(std::string_view v) {
  return std::string(v);
}

CodecLibraryProbe jpegProbe() {
  // libjpeg-turbo 2.1 has no version call; the headers this program was built with name it.
  CodecLibraryProbe p{
      "libjpeg-turbo", PM_STRINGIFY(LIBJPEG_TURBO_VERSION), true, {s(uti::jpeg)}, {s(uti::jpeg)}, ""};
  return p;
}

CodecLibraryProbe pngProbe() {
  const png_uint_32 v = png_access_version_number(); // 10639 for 1.6.39
  // For 10639 the divisions give 1, then 106 % 100 = 6, then 39. A version of 0 counts as a
  // missing library and reads "0.0.0".
  return {"libpng", dotted(v / 10000, (v / 100) % 100, v % 100), v != 0, {s(uti::png)}, {s(uti::png)}, ""};
}

// Takes the two compression flags as arguments because runProbe has already asked libtiff for
// them. They change only the note: TIFF is listed for reading and writing either way.
CodecLibraryProbe tiffProbe(bool lzw, bool deflate) {
  CodecLibraryProbe p{"libtiff", tiffVersion(), true, {s(uti::tiff)}, {s(uti::tiff)}, ""};
  if (!lzw && !deflate)
    p.note = "libtiff was built without LZW and Deflate: TIFF files are written uncompressed";
  else if (!lzw)
    p.note = "libtiff was built without LZW";
  else if (!deflate)
    p.note = "libtiff was built without Deflate";
  return p;
}

CodecLibraryProbe gifProbe() {
  // The numbers come from the giflib header, so they name the version compiled against. The empty
  // second list means that GIF is read but not written.
  return {"giflib", dotted(GIFLIB_MAJOR, GIFLIB_MINOR, GIFLIB_RELEASE), true, {s(uti::gif)}, {}, ""};
}

CodecLibraryProbe webpProbe() {
  // One byte holds each part: 0x010204 shifts and masks to 1, 2 and 4.
  const int v = WebPGetDecoderVersion(); // 0x010204 for 1.2.4
  CodecLibraryProbe p{
      "libwebp", dotted(unsigned(v >> 16) & 0xFF, unsigned(v >> 8) & 0xFF, unsigned(v) & 0xFF),
      v != 0,    {s(uti::webp)},
      {},        ""};
  // The encoder exists in the library; the program does not offer writing WebP.
  p.note = WebPGetEncoderVersion() != 0 ? "writing WebP is not offered" : "libwebp has no encoder";
  return p;
}

CodecLibraryProbe jxlProbe() {
  const uint32_t v = JxlDecoderVersion(); // 7000 for 0.7.0
  // Each part has three decimal digits: 7000 gives 0, then 7, then 0.
  return {"libjxl", dotted(v / 1000000, (v / 1000) % 1000, v % 1000), v != 0, {s(uti::jpegXL)}, {}, ""};
}

// Reads the answers already stored in the record instead of asking libheif again, so runProbe must
// fill the HEIF fields first. The AV1 encoder is left out of both the encode list and the note;
// only the log line reports it.
CodecLibraryProbe heifProbe(const CodecProbes& r) {
  CodecLibraryProbe p{"libheif", r.libheifVersion, r.libheif, {}, {}, ""};
  // Without the library the diagnosis explains everything, so the reasons for the single codecs
  // are not added to it.
  if (!r.libheif) {
    p.note = r.libheifDiagnosis;
    return p;
  }
  if (r.hevcDecoder) {
    p.decodes.push_back(s(uti::heic));
    p.decodes.push_back(s(uti::heif));
  }
  if (r.av1Decoder) p.decodes.push_back(s(uti::avif));
  if (r.hevcEncoder) p.encodes.push_back(s(uti::heic));
  std::string note;
  if (!r.hevcDecoder) note = r.hevcDecoderWhy;
  // Each later reason brings its own separator only when text precedes it. With a decoder but
  // neither an HEVC encoder nor an AV1 decoder, the note is the encoder's reason, "; " and the AV1
  // sentence.
  if (!r.hevcEncoder) note += (note.empty() ? "" : "; ") + r.hevcEncoderWhy;
  if (!r.av1Decoder) note += (note.empty() ? "" : "; ") + std::string("libheif.so.1 has no AV1 decoder");
  p.note = note;
  return p;
}

CodecProbes runProbe() {
  CodecProbes r;
  const pm::heif::Api& heif = pm::heif::api();
  r.libheif = heif.available;
  r.libheifVersion = heif.version;
  r.libheifDiagnosis = heif.diagnosis;
  r.hevcDecoder = pm::heif::hasHevcDecoder(&r.hevcDecoderWhy);
  r.hevcEncoder = pm::heif::hasHevcEncoder(&r.hevcEncoderWhy);
  // The AV1 queries go through the loaded library's own entries, so they run only when it is
  // available. Otherwise both flags keep their default of false.
  if (heif.available) {
    r.av1Decoder = heif.have_decoder_for_format(pm::heif::kCompressionAv1) != 0;
    r.av1Encoder = heif.have_encoder_for_format(pm::heif::kCompressionAv1) != 0;
  }
  r.tiffLzw = TIFFIsCODECConfigured(COMPRESSION_LZW) != 0;
  r.tiffDeflate = TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE) != 0;
  // This step comes last because tiffProbe and heifProbe depend on the fields set above. The list
  // is complete before it is assigned, so heifProbe sees the record with its library list still
  // empty.
  r.libraries = {jpegProbe(), pngProbe(),  tiffProbe(r.tiffLzw, r.tiffDeflate), gifProbe(), webpProbe(),
                 jxlProbe(),  heifProbe(r)};
  return r;
}

const char* yesNo(bool b) {
  return b ? "yes" : "no";
}

} // namespace

const CodecProbes& probeCodecs() {
  // A function-local static: concurrent first callers wait for the one run.
  static const CodecProbes probes = runProbe();
  return probes;
}

bool hevcTransformAvailable(bool encoder) {
  const CodecProbes& p = probeCodecs();
  return encoder ? p.hevcEncoder : p.hevcDecoder;
}

HeifSupport buildHeifSupport(const CodecProbes& probes) {
  HeifSupport s;
  // The codec flag alone is not enough: a record that has it without the library gets no route. A
  // flag and its route are set together, so an empty route means the ability is missing.
  if (probes.libheif && probes.hevcDecoder) {
    s.canDecode = true;
    s.decodeRoute = kLibheifRoute;
  }
  if (probes.libheif && probes.hevcEncoder) {
    s.canEncode = true;
    s.encodeRoute = kLibheifRoute;
  }
  s.canEncode10BitPQ = false;
  std::string notice;
  // A missing decoder takes precedence, and the notice then says nothing about the encoder even if
  // that is missing too.
  if (!s.canDecode)
    notice = "HEIC needs the Plovermark HEIF codec: libheif.so.1 with its HEVC decoder (the Debian packages "
             "libheif1 and libde265-0)";
  else if (!s.canEncode)
    notice =
        "HEIC encoding needs the Plovermark HEIF codec with the x265 encoder (" + probes.hevcEncoderWhy + ")";
  if (!notice.empty()) notice += ". ";
  // Added in every case, so the notice is never empty. With both codecs present it is the whole
  // text.
  notice += "10-bit PQ HEIC is not available on Linux yet";
  s.notice = std::move(notice);
  return s;
}

std::string heifSupportLogLine(const CodecProbes& probes, const HeifSupport& support) {
  std::string line = "HEIC decode: ";
  line += support.decodeRoute.empty() ? "none" : support.decodeRoute;
  line += ", encode: ";
  line += support.encodeRoute.empty() ? "none" : support.encodeRoute;
  line += " (libheif.so.1: ";
  const bool decodes = probes.libheif && probes.hevcDecoder;
  // Names the first obstacle: the load diagnosis without the library, else the decoder's reason. A
  // library that only decodes HEVC and AVIF gives "HEIC decode: libheif.so.1, encode: none
  // (libheif.so.1: decode; AVIF decode yes, encode no)".
  line += decodes ? "decode" : (probes.libheif ? probes.hevcDecoderWhy : probes.libheifDiagnosis);
  if (probes.libheif && probes.hevcEncoder) line += ", encode";
  line += "; AVIF decode ";
  line += yesNo(probes.libheif && probes.av1Decoder);
  line += ", encode ";
  line += yesNo(probes.libheif && probes.av1Encoder);
  line += ")";
  return line;
}

const HeifSupport& heifSupport() {
  // The log line is written inside the static's initialiser, which ties it to the one successful
  // run; later calls return the record without logging.
  static const HeifSupport support = [] {
    const CodecProbes& probes = probeCodecs();
    HeifSupport s = buildHeifSupport(probes);
    pm::log::write("image", heifSupportLogLine(probes, s));
    return s;
  }();
  return support;
}

} // namespace vxlib::imageio
