// SPDX-License-Identifier: GPL-3.0-or-later
// Enhanced-from XMP packet: byte-level insertion of one attribute, no XML re-serialisation.
#include "fennic_ffi/dng_xmp_packet.h"

#include "fennic_ffi/internal.h"

#include <string_view>

namespace fennic {

namespace {

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains the pattern
  // is not matched again: "a&b" becomes "a&amp;b" and the loop ends.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

} // namespace

std::optional<std::vector<uint8_t>> enhanced_from_packet(std::optional<std::vector<uint8_t>> packet,
                                                         const std::string& name) {
  if (name.empty()) return packet;
  std::string escaped = name;
  replaceAll(escaped, "&", "&amp;"); // first, so later entities are not escaped again
  replaceAll(escaped, "\"", "&quot;");
  replaceAll(escaped, "<", "&lt;");
  // The namespace declaration travels with the attribute, so one insertion is enough; the leading
  // space parts it from the element name before it.
  const std::string attribute =
      std::string(" xmlns:vorsk=\"") + kVorskNamespace + "\" vorsk:EnhancedFrom=\"" + escaped + "\"";

  if (!packet) {
    const std::string text = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                             " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                             "  <rdf:Description rdf:about=\"\"" +
                             attribute +
                             "/>\n"
                             " </rdf:RDF>\n"
                             "</x:xmpmeta>\n"
                             "<?xpacket end=\"w\"?>";
    return std::vector<uint8_t>(text.begin(), text.end());
  }
  const std::string_view text(reinterpret_cast<const char*>(packet->data()), packet->size());
  if (!validUtf8(text)) return packet;
  // A second declaration of the prefix on the same element would break the XML, so finding it
  // anywhere in the text leaves the packet as it is.
  if (text.find("xmlns:vorsk=") != std::string_view::npos) return packet;
  constexpr std::string_view kDescription = "<rdf:Description";
  const size_t at = text.find(kDescription);
  if (at == std::string_view::npos) return packet;
  // The split falls right after the element name, ahead of its existing attributes, ">" or "/>".
  // The searched text is 16 bytes long, so a match at 100 splits at 116 and the rest of the packet
  // follows unchanged.
  const size_t split = at + kDescription.size();
  std::vector<uint8_t> out;
  out.reserve(packet->size() + attribute.size());
  out.insert(out.end(), packet->begin(), packet->begin() + split);
  out.insert(out.end(), attribute.begin(), attribute.end());
  out.insert(out.end(), packet->begin() + split, packet->end());
  return out;
}

} // namespace fennic
