// SPDX-License-Identifier: GPL-3.0-or-later
// Turns what a picture file embeds into XMP packet text: its own packet with IPTC keywords and
// caption merged in, or a small packet built from orientation, keywords and caption.
#include "xmp/embedded_xmp.h"

#include "foundation/filetypes.h"
#include "xmp/namespaces.h"
#include "xmp/xmp_text.h"

namespace pm::xmp {

std::optional<std::string> embeddedXMPPacket(const EmbeddedSourceRecord& record, bool force) {
  auto fallback = [&]() -> std::optional<std::string> {
    if (!force) return std::nullopt;
    EmbeddedSourceRecord bare;
    bare.kind = record.kind;
    bare.orientation = record.orientation;
    return embeddedXMPPacket(bare, true);
  };
  if (record.xmpUnreadable || !record.iptcUsable) return fallback();

  std::optional<std::string_view> usable;
  if (record.xmpPacket && record.xmpPacket->find("<rdf:RDF") != std::string::npos) usable = *record.xmpPacket;
  const bool needSubject =
      !record.keywords.empty() && !(usable && usable->find("dc:subject") != std::string::npos);
  const bool needDescription =
      record.caption && !(usable && usable->find("dc:description") != std::string::npos);
  if (!usable && !force && !needSubject && !needDescription) return std::nullopt;

  std::string block;
  if (record.orientation) {
    block += "<rdf:Description rdf:about=\"\" xmlns:tiff=\"";
    block += ns::kTiff;
    block += "\" tiff:Orientation=\"" + std::to_string(*record.orientation) + "\"/>";
  } else {
    block += "<rdf:Description rdf:about=\"\"/>";
  }
  if (needSubject || needDescription) {
    block += "<rdf:Description rdf:about=\"\" xmlns:dc=\"";
    block += ns::kDublinCore;
    block += "\">";
    if (needSubject) {
      block += "<dc:subject><rdf:Bag>";
      for (const auto& k : record.keywords) block += "<rdf:li>" + escapeXML(k) + "</rdf:li>";
      block += "</rdf:Bag></dc:subject>";
    }
    if (needDescription) {
      block += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + escapeXML(*record.caption) +
               "</rdf:li></rdf:Alt></dc:description>";
    }
    block += "</rdf:Description>";
  }

  if (usable) {
    size_t at = usable->rfind("</rdf:RDF>");
    if (usable->size() < 10 || at == std::string_view::npos) return fallback();
    std::string packet(*usable);
    packet.insert(at, block);
    return packet;
  }
  std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"";
  packet += ns::kRdf;
  packet += "\">" + block + "</rdf:RDF></x:xmpmeta>";
  return packet;
}

std::optional<std::string> embeddedXMPText(const std::string& path) {
  auto record = EmbeddedXMP::readRecord(path);
  if (!record) return std::nullopt;
  return embeddedXMPPacket(*record, pm::filetypes::isRasterImageFile(path));
}

} // namespace pm::xmp
