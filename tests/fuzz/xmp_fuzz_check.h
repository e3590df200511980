// SPDX-License-Identifier: GPL-3.0-or-later
// The checks one fuzz input goes through, shared by the libFuzzer target and the fixed-seed
// mutation test: the tokenizer, the packet parser, the embedded-packet walks and the tone-curve
// writer must never crash, the tokenizer's events must nest, and the scan a parse hands over must
// be the scanner's own.
#pragma once

#include "tests/fuzz/fuzz_require.h"
#include "xmp/embedded_xmp.h"
#include "xmp/sidecar_parser.h"
#include "xmp/tone_curves.h"
#include "xmp/xml_tokenizer.h"
#include "xmp/xmp_text.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace pm::xmp::fuzz {

using fuzz_support::require;

// Whether two tag lists hold the same tags at the same offsets with the same links.
inline bool sameTags(const std::vector<XmpTag>& a, const std::vector<XmpTag>& b) {
  auto sameAttributes = [](const std::vector<XmpTagAttribute>& x, const std::vector<XmpTagAttribute>& y) {
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
      if (x[i].name != y[i].name || x[i].nameStart != y[i].nameStart || x[i].valueStart != y[i].valueStart ||
          x[i].valueEnd != y[i].valueEnd)
        return false;
    return true;
  };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].name != b[i].name || a[i].tagStart != b[i].tagStart ||
        a[i].tagEnd != b[i].tagEnd || a[i].selfClosing != b[i].selfClosing || a[i].parent != b[i].parent ||
        a[i].closeIndex != b[i].closeIndex || !sameAttributes(a[i].attributes, b[i].attributes))
      return false;
  return true;
}

// A parse's scan is the one scanXmpText(text, true) makes, and its strict reading is the strict scan's.
inline bool sameAsScanner(const XmpScan& scan, std::string_view text) {
  const XmpScan own = scanXmpText(text, true);
  bool strictComplete = false;
  const bool strictSame =
      !scan.strictSame ||
      (sameTags(scan.tags, scanXmpPropertyTags(text, &strictComplete, TagScanRules::strict)) &&
       strictComplete);
  return scan.text.data() == text.data() && scan.text.size() == text.size() && scan.everyTag &&
         sameTags(scan.tags, own.tags) && sameTags(scan.allTags, own.allTags) &&
         scan.complete == own.complete && scan.strictSame == own.strictSame && strictSame;
}

class NestingChecker : public xml::Handler {
public:
  std::vector<std::string> open;
  size_t elements = 0;
  void startElement(const std::string& local, const std::optional<std::string>&, const std::string& qname,
                    std::vector<xml::Attribute>& attributes) override {
    require(!qname.empty());
    require(local.size() <= qname.size());
    for (const auto& a : attributes)
      require(!a.name.empty() && a.name != "xmlns" && !a.name.starts_with("xmlns:"));
    open.push_back(qname);
    ++elements;
    require(open.size() <= xml::kMaxElementDepth);
  }
  void characters(std::string_view text) override {
    require(!text.empty());
    require(!open.empty());
  }
  void endElement(const std::string&, const std::optional<std::string>&, const std::string& qname) override {
    require(!open.empty() && open.back() == qname);
    open.pop_back();
  }
};

inline void checkInput(std::string_view data) {
  // Tokenizer: on success every element closed; on failure the offset lies within the input.
  NestingChecker checker;
  std::string error;
  std::optional<XmpScan> scan;
  if (xml::parse(data, checker, &error, &scan)) {
    require(checker.open.empty() && checker.elements > 0);
    require(!scan || sameAsScanner(*scan, data));
  } else {
    require(!scan);
    size_t at = error.rfind("(byte offset ");
    require(at != std::string::npos);
    require(std::strtoull(error.c_str() + at + 13, nullptr, 10) <= data.size());
  }

  // Packet parser: a result keeps the whole text.
  const std::string text(data);
  if (auto m = XMPParser().parse(text)) require(m->xmlText == text);

  // Embedded walks over the raw bytes, then the packet built from what they found.
  EmbeddedSourceRecord record = detail::readRecordFromMemory(data);
  for (bool force : {false, true}) {
    if (auto packet = embeddedXMPPacket(record, force)) XMPParser().parse(*packet);
  }

  // Tone curves: writing into arbitrary text fails cleanly or yields text.
  ToneCurveRequest request;
  request.rgbCurvesGiven = request.labCurvesGiven = true;
  request.red = std::vector<CurvePoint>{{0, 0}, {128, 140}, {255, 255}};
  request.l = std::vector<CurvePoint>{{0, 0}, {255, 255}};
  if (auto written = writeToneCurves(text, request)) require(!written->empty() || text.empty());
}

} // namespace pm::xmp::fuzz
