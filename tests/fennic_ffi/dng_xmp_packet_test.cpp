// SPDX-License-Identifier: GPL-3.0-or-later
// The enhanced-from XMP packet: built, extended in place, or passed through unchanged.
#include "fennic_ffi/dng_xmp_packet.h"

#include <gtest/gtest.h>

namespace fennic {
namespace {

// Runs enhanced_from_packet over a table of optional packets and names and compares the results as
// text. The helpers convert between strings and the optional byte vectors that the function takes
// and returns.
std::optional<std::vector<uint8_t>> bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}
// Maps a missing packet to a marker, so that it cannot be mistaken for an empty one.
std::string text(const std::optional<std::vector<uint8_t>>& b) {
  return b ? std::string(b->begin(), b->end()) : "<absent>";
}

TEST(DngXmpPacket, BuildsExtendsOrPassesThrough) {
  const std::string ns = kVorskNamespace;
  const std::string attr = " xmlns:vorsk=\"" + ns + "\" vorsk:EnhancedFrom=\"";
  struct Case {
    const char* what;
    std::optional<std::string> packet;
    std::string name;
    std::string expected;
  };
  // Two descriptions, to show that the attributes go into the first and directly after the element
  // name, ahead of rdf:about.
  const std::string existing = "<x:xmpmeta><rdf:RDF><rdf:Description rdf:about=\"\" xmlns:a=\"u\"/>"
                               "<rdf:Description rdf:about=\"\"/></rdf:RDF></x:xmpmeta>";
  // In the name, &, " and < are escaped, while > and ' may stand as they are inside a
  // double-quoted attribute. A packet that already declares the prefix comes back unchanged, even
  // with another namespace, as does one without a description or with invalid UTF-8.
  const Case cases[] = {
      {"no name, no packet", std::nullopt, "", "<absent>"},
      {"no name keeps packet", existing, "", existing},
      {"new packet", std::nullopt, "IMG_1.CR2",
       "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
       " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
       "  <rdf:Description rdf:about=\"\"" +
           attr + "IMG_1.CR2\"/>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>"},
      {"first description only", existing, "a.nef",
       "<x:xmpmeta><rdf:RDF><rdf:Description" + attr +
           "a.nef\" rdf:about=\"\" xmlns:a=\"u\"/><rdf:Description rdf:about=\"\"/></rdf:RDF></x:xmpmeta>"},
      {"escaping", std::string("<rdf:Description/>"), "a&b\"c<d>e'f",
       "<rdf:Description" + attr + "a&amp;b&quot;c&lt;d>e'f\"/>"},
      {"already declared", std::string("<rdf:Description xmlns:vorsk=\"x\"/>"), "n",
       "<rdf:Description xmlns:vorsk=\"x\"/>"},
      {"no description", std::string("<x:xmpmeta/>"), "n", "<x:xmpmeta/>"},
      {"not UTF-8", std::string("<rdf:Description \xFF/>"), "n", "<rdf:Description \xFF/>"},
  };
  for (const Case& c : cases) {
    const auto in = c.packet ? bytes(*c.packet) : std::nullopt;
    EXPECT_EQ(text(enhanced_from_packet(in, c.name)), c.expected) << c.what;
  }
}

} // namespace
} // namespace fennic
