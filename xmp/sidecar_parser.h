// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP packet parser: walks the RDF of a sidecar or an embedded packet and fills an
// XMPMetadata with what it knows (dates, rating, label, descriptive texts, orientation, asset id,
// layer chain and develop settings). Everything else in the packet is ignored.
#pragma once

#include "xmp/xmp_metadata.h"
#include "xmp/xmp_text.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::xmp {

// One parser serves one parse at a time; it belongs to the thread that runs it.
class XMPParser {
public:
  XMPParser();
  ~XMPParser();
  XMPParser(const XMPParser&) = delete;
  XMPParser& operator=(const XMPParser&) = delete;

  // The record, or empty when the text is not well-formed UTF-8 or not well-formed XML.
  // Properties are the attributes of each top-level rdf:Description and its direct child
  // elements (simple values or Bag/Seq/Alt lists); fields nested inside structures are not the
  // photo's own properties and are not read.
  // scan, when given, receives xml::parse's scan of the text (which must outlive it).
  std::optional<XMPMetadata> parse(const std::string& text, std::optional<XmpScan>* scan = nullptr);
  // The same, keeping the given text as the record's xmlText instead of a copy of it.
  std::optional<XMPMetadata> parse(std::string&& text);

  // Whether a parse reads the develop settings (it does unless told not to): a packet whose
  // sidecar's develop stands is parsed for the rest alone.
  void readDevelop(bool wanted);

  // What the last parse bounded as it read develop values (texts for logBoundedDevelop).
  const std::vector<std::string>& boundedValues() const;

  class Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// True when the name (without prefix) is one of the twelve XMP basic spellings the parser takes
// (CreateDate, ModifyDate, MetadataDate, CreatorTool, Rating, Label and their lower-case-first
// forms).
bool isBasicPropertyName(std::string_view localName);

// An XMP date as seconds since 1970. Zoned ISO 8601 date-times ("...Z", "...+02:00") are
// converted to UTC; other forms are local time: Y-M-DTh:m:s.F, Y-M-DTh:m:s, Y-M-DTh:m, Y-M-D and,
// with withColonForms, "Y:M:D h:m:s" and "Y:M:D". Impossible dates (30 February) fail.
std::optional<double> parseXMPDate(std::string_view text, bool withColonForms);

// Cuts at every comma and strips spaces and tabs around each part; empty parts are kept.
std::vector<std::string> splitCommaList(std::string_view text);

} // namespace pm::xmp
