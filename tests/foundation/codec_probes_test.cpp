// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the codec probe: library versions and abilities against the standard tools, and the HEIF summary.
#include "foundation/imageio/codec_probes.h"
#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vxlib::imageio::CodecLibraryProbe;
using vxlib::imageio::CodecProbes;
using vxlib::imageio::HeifSupport;

// Compares the probe's answers with what command-line tools report or manage to do, and checks the
// HEIF summary against probe records filled in by hand. library finds one record by name and lists
// looks for a type in it, while heifCase makes the records that buildHeifSupport and
// heifSupportLogLine turn into flags and text. The pointer from library leads into the list that
// probeCodecs returns by reference, and is null for an unknown name. Tests whose tools are missing
// are skipped.
const CodecLibraryProbe* library(const std::string& name) {
  for (const CodecLibraryProbe& lib : vxlib::imageio::probeCodecs().libraries)
    if (lib.name == name) return &lib;
  return nullptr;
}

// Whole strings are compared, so "public.jpeg" is not found in a list that holds only
// "public.jpeg-xl".
bool lists(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& x : list)
    if (x == item) return true;
  return false;
}

// Each library's version as the probe reports it must be the one the tool built on the same
// library reports (a wrong version number field or unpacking shows here).
TEST(CodecProbes, VersionsMatchTheStandardTools) {
  struct Case {
    const char* library;
    std::vector<std::string> command;
  };
  const Case cases[] = {
      {"libheif", {"heif-enc", "--help"}},
      {"libwebp", {"cwebp", "-version"}},
      {"libjxl", {"cjxl", "--version"}},
      {"libpng", {"pkg-config", "--modversion", "libpng"}},
      {"libtiff", {"pkg-config", "--modversion", "libtiff-4"}},
      {"libjpeg-turbo", {"pkg-config", "--modversion", "libjpeg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    // A skip leaves the whole test, not just this case, so the cases after the first missing tool
    // are not tried either.
    if (!pm::test::haveProgram(c.command[0])) GTEST_SKIP() << c.command[0] << " missing";
    const CodecLibraryProbe* lib = library(c.library);
    ASSERT_NE(nullptr, lib);
    ASSERT_TRUE(lib->present) << lib->note;
    // Has to come before the search below: an empty version would be found in whatever the tool
    // prints.
    ASSERT_GE(lib->version.size(), 5u); // at least "1.2.3"
    std::string output;
    // The exit status is left aside; only the printed text counts.
    pm::test::run(c.command, &output);
    EXPECT_NE(std::string::npos, output.find(lib->version))
        << "probe " << lib->version << ", tool: " << output;
  }
}

// What the program reads and writes through each library; WebP and JPEG XL are read only.
TEST(CodecProbes, ReadAndWriteListsPerLibrary) {
  struct Case {
    const char* library;
    const char* type;
    bool reads;
    bool writes;
  };
  const Case cases[] = {
      {"libjpeg-turbo", "public.jpeg", true, true},     {"libpng", "public.png", true, true},
      {"libtiff", "public.tiff", true, true},           {"giflib", "com.compuserve.gif", true, false},
      {"libwebp", "org.webmproject.webp", true, false}, {"libjxl", "public.jpeg-xl", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    const CodecLibraryProbe* lib = library(c.library);
    ASSERT_NE(nullptr, lib);
    // Tested for equality, so a type listed without being offered fails just as a missing one
    // does.
    EXPECT_EQ(c.reads, lists(lib->decodes, c.type));
    EXPECT_EQ(c.writes, lists(lib->encodes, c.type));
  }
  EXPECT_EQ("writing WebP is not offered", library("libwebp")->note);
  // Debian's libtiff has both compressions the TIFF encoder offers.
  EXPECT_TRUE(vxlib::imageio::probeCodecs().tiffLzw);
  EXPECT_TRUE(vxlib::imageio::probeCodecs().tiffDeflate);
  EXPECT_EQ("", library("libtiff")->note);
}

// heif-enc lists the encoders of the same libheif: the probe's encoder answers must agree.
TEST(CodecProbes, HeifEncodersAgreeWithHeifEnc) {
  if (!pm::test::haveProgram("heif-enc")) GTEST_SKIP() << "heif-enc missing";
  std::string output;
  ASSERT_EQ(0, pm::test::run({"heif-enc", "--list-encoders"}, &output)) << output;
  const size_t heic = output.find("HEIC encoders:");
  const size_t avif = output.find("AVIF encoders:");
  ASSERT_NE(std::string::npos, heic);
  ASSERT_NE(std::string::npos, avif);
  // Encoders are printed as lines that begin with "- " below their heading. The first one after
  // the HEIC heading belongs to it only if it stands before the AVIF heading. If there is none at
  // all, find gives npos, the largest size_t, and the comparison is false as it should be.
  const bool heicListed = output.find("\n- ", heic) < avif;
  const bool avifListed = output.find("\n- ", avif) != std::string::npos;
  const CodecProbes& p = vxlib::imageio::probeCodecs();
  EXPECT_EQ(heicListed, p.hevcEncoder);
  EXPECT_EQ(avifListed, p.av1Encoder);
  // The argument picks the direction: true asks about encoding, false about decoding.
  EXPECT_EQ(p.hevcEncoder, vxlib::imageio::hevcTransformAvailable(true));
  EXPECT_EQ(p.hevcDecoder, vxlib::imageio::hevcTransformAvailable(false));
  EXPECT_EQ(p.hevcEncoder, lists(library("libheif")->encodes, "public.heic"));
}

// A HEIC and an AVIF written by heif-enc convert back with heif-convert exactly when the probe
// says libheif decodes that compression.
TEST(CodecProbes, HeifDecodersAgreeWithHeifConvert) {
  for (const char* tool : {"heif-enc", "heif-convert", "convert"})
    if (!pm::test::haveProgram(tool)) GTEST_SKIP() << tool << " missing";
  const std::string dir = pm::test::makeTempDir("probe");
  ASSERT_EQ(0, pm::test::run({"convert", "-size", "16x16", "xc:red", dir + "/in.png"}));
  const CodecProbes& p = vxlib::imageio::probeCodecs();
  struct Case {
    const char* name;
    std::vector<std::string> encodeArgs;
    bool probeSays;
  };
  // heif-enc writes HEIC unless -A asks for AVIF, so each case needs its own encoder as well as
  // its own decoder.
  const Case cases[] = {{"a.heic", {}, p.hevcDecoder}, {"a.avif", {"-A"}, p.av1Decoder}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> enc = {"heif-enc", "-q", "80"};
    enc.insert(enc.end(), c.encodeArgs.begin(), c.encodeArgs.end());
    enc.insert(enc.end(), {"-o", dir + "/" + c.name, dir + "/in.png"});
    std::string out;
    if (pm::test::run(enc, &out) != 0) continue; // no encoder: nothing to decode
    const bool converts =
        pm::test::run({"heif-convert", dir + "/" + c.name, dir + "/" + c.name + ".png"}, &out) == 0;
    // Fails both when the probe promises a decoder that does not work and when it denies one that
    // does.
    EXPECT_EQ(converts, c.probeSays) << out;
  }
}

// Keeps the record consistent whatever flags are passed: without libheif every decoder and encoder
// is off, and both reasons repeat the diagnosis. heifCase(true, false, true, false) has "no
// libde265" as the reason for the decoder and none for the encoder.
CodecProbes heifCase(bool libheif, bool decoder, bool encoder, bool av1) {
  CodecProbes p;
  p.libheif = libheif;
  p.libheifVersion = libheif ? "1.15.1" : "";
  p.libheifDiagnosis = libheif ? "" : "libheif (libheif.so.1) is not installed";
  p.hevcDecoder = libheif && decoder;
  p.hevcEncoder = libheif && encoder;
  p.av1Decoder = p.av1Encoder = libheif && av1;
  // Reads the decoder flag and the diagnosis, so both must be set before this.
  p.hevcDecoderWhy = p.hevcDecoder ? "" : (libheif ? "no libde265" : p.libheifDiagnosis);
  p.hevcEncoderWhy = p.hevcEncoder ? "" : (libheif ? "no x265" : p.libheifDiagnosis);
  return p;
}

// The notice names one obstacle at most: a missing decoder comes first, and a missing encoder is
// mentioned only when decoding works. The sentence on 10-bit PQ closes the notice in all four
// cases.
TEST(HeifSupport, RoutesNoticeAndLogLine) {
  const std::string tenBit = "10-bit PQ HEIC is not available on Linux yet";
  const std::string needs = "HEIC needs the Plovermark HEIF codec: libheif.so.1 with its HEVC decoder (the "
                            "Debian packages libheif1 and libde265-0)";
  struct Case {
    const char* name;
    CodecProbes probes;
    bool canDecode, canEncode;
    std::string notice;
    std::string logLine;
  };
  // In the brackets of the log line, the diagnosis stands once for both directions when libheif is
  // absent. Otherwise a missing decoder is replaced by its reason, as in "no libde265, encode",
  // and a missing encoder is simply left out.
  const Case cases[] = {
      {"nothing", heifCase(false, false, false, false), false, false, needs + ". " + tenBit,
       "HEIC decode: none, encode: none (libheif.so.1: libheif (libheif.so.1) is not installed; AVIF decode "
       "no, "
       "encode no)"},
      {"decoder only", heifCase(true, true, false, true), true, false,
       "HEIC encoding needs the Plovermark HEIF codec with the x265 encoder (no x265). " + tenBit,
       "HEIC decode: libheif.so.1, encode: none (libheif.so.1: decode; AVIF decode yes, encode yes)"},
      {"encoder only", heifCase(true, false, true, false), false, true, needs + ". " + tenBit,
       "HEIC decode: none, encode: libheif.so.1 (libheif.so.1: no libde265, encode; AVIF decode no, encode "
       "no)"},
      {"everything", heifCase(true, true, true, true), true, true, tenBit,
       "HEIC decode: libheif.so.1, encode: libheif.so.1 (libheif.so.1: decode, encode; AVIF decode yes, "
       "encode "
       "yes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HeifSupport s = vxlib::imageio::buildHeifSupport(c.probes);
    EXPECT_EQ(c.canDecode, s.canDecode);
    EXPECT_EQ(c.canEncode, s.canEncode);
    EXPECT_EQ(c.canDecode ? "libheif.so.1" : "", s.decodeRoute);
    EXPECT_EQ(c.canEncode ? "libheif.so.1" : "", s.encodeRoute);
    // Stays false even with every codec present, in step with the sentence that ends the notice.
    EXPECT_FALSE(s.canEncode10BitPQ);
    EXPECT_EQ(c.notice, s.notice);
    EXPECT_EQ(c.logLine, vxlib::imageio::heifSupportLogLine(c.probes, s));
  }
}

// The process-wide summary is the one built from this machine's probe, built once, and its
// line reaches the log exactly once however often it is asked for.
TEST(HeifSupport, ProcessSummaryIsBuiltOnceAndLogged) {
  const HeifSupport& first = vxlib::imageio::heifSupport();
  const HeifSupport& again = vxlib::imageio::heifSupport();
  EXPECT_EQ(&first, &again);
  // Built afresh from the same probe, so it is a separate object and has to be compared by its
  // fields, not by address.
  const HeifSupport expected = vxlib::imageio::buildHeifSupport(vxlib::imageio::probeCodecs());
  EXPECT_EQ(expected.canDecode, first.canDecode);
  EXPECT_EQ(expected.canEncode, first.canEncode);
  EXPECT_EQ(expected.notice, first.notice);
  // Prefix and line end are part of the search text, so an entry that goes on after the expected
  // words does not match.
  const std::string line =
      "[image] " + vxlib::imageio::heifSupportLogLine(vxlib::imageio::probeCodecs(), first) + "\n";
  const std::string log = pm::test::readFile(pm::log::filePath());
  const size_t at = log.find(line);
  ASSERT_NE(std::string::npos, at) << log;
  EXPECT_EQ(std::string::npos, log.find(line, at + 1));
}

} // namespace
