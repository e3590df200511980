// SPDX-License-Identifier: GPL-3.0-or-later
// The checks one fuzz input goes through, shared by the libFuzzer target and the fixed-seed
// mutation test: the tokenizer, the packet parser, the embedded-packet walks and the tone-curve
// writer must never crash, and the tokenizer's events must nest.
#pragma once

#include "xmp/embedded_xmp.h"
#include "xmp/sidecar_parser.h"
#include "xmp/tone_curves.h"
#include "xmp/xml_tokenizer.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace pm::xmp::fuzz {

// Fails loudly: a fuzz finding must stop the run where a sanitizer would.
inline void require(bool condition) {
  if (!condition) std::abort();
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
  if (xml::parse(data, checker, &error)) {
    require(checker.open.empty() && checker.elements > 0);
  } else {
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
