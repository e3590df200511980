// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP readers and editors of both layers against a fixed table: forty-one real and damaged
// packets (exiftool's and exiv2's, the program's own develop and chain, one written by hand; each
// as it is, cut, badly nested and with entity references, the hand-written one also with an unknown
// reference) go through every public reader and
// setter of the develop texts (decode/) and of the sidecar layer (xmp/), and each answer and each
// written text (by its size and SHA-256) must be what the goldens in testdata/xmp_golden recorded.
// A change to how the packets are scanned must leave every line of them as it is.
//
// PM_UPDATE_XMP_GOLDENS=1 rewrites the goldens (and writes the program's own input packets when
// they are missing); review the difference before committing it.
#include "decode/develop_map.h"
#include "xmp/embedded_xmp.h"
#include "xmp/namespaces.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_parser.h"
#include "xmp/sidecar_writer.h"
#include "xmp/xmp_metadata.h"
#include "xmp/xmp_text.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>

namespace xmp_golden_test {

namespace xns = pm::xmp::ns;
using pm::decode::XmpTag;

// Both paths start from the source directory given at build time, so the test does not depend on
// the directory it is run from, and updated goldens land in the source tree.
const std::string kData = std::string(PM_SOURCE_DIR) + "/tests/decode/testdata/xmp_golden";
const std::string kDecodeData = std::string(PM_SOURCE_DIR) + "/tests/data/decode";

// Only the exact value 1 turns updating on. Unset, empty, 0 or any other text leaves the test
// comparing.
bool updating() {
  const char* flag = std::getenv("PM_UPDATE_XMP_GOLDENS");
  return flag != nullptr && std::string_view(flag) == "1";
}

// Printable ASCII as it is, everything else as \xNN, so a golden line is one line.
std::string shown(std::string_view text) {
  static const char* kHex = "0123456789abcdef";
  std::string out = "\"";
  // The byte must be unsigned: a negative char would shift to a negative index into the digits.
  // The backslash and the quote are escaped as well, so different texts never look alike. A line
  // feed becomes \x0a, and a two-byte UTF-8 character becomes two escapes.
  for (const unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + "\"";
}

std::string number(double value) {
  char buffer[64];
  // Without a format argument to_chars writes the shortest text that reads back to the same
  // double, whatever the locale, so 0.7 stays 0.7 in the goldens. The buffer is larger than any
  // such text, which is why the error code is not looked at.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A written text by its size and hash, and its start, so that a difference shows where to look.
std::string written(std::string_view text) {
  return std::to_string(text.size()) + " bytes sha256 " + pm::decode::JWSHA256Hex(text) + " " +
         shown(text.substr(0, 48));
}
// A writer that returned nothing gives the word none, which differs from an empty text with its 0
// bytes and hash.
std::string written(const std::optional<std::string>& text) {
  return text ? written(std::string_view(*text)) : std::string("none");
}
// This overload is needed for the compiler: a std::string converts equally well to a string_view
// and to an optional, and a call with one would otherwise be ambiguous.
std::string written(const std::string& text) {
  return written(std::string_view(text));
}

// Records the byte offsets of tags and attribute values along with their names. A scan that finds
// the same tags but places them one byte off changes the golden.
std::string tagsText(const std::vector<XmpTag>& tags, bool complete) {
  std::string out = (complete ? "complete " : "incomplete ") + std::to_string(tags.size()) + " tags\n";
  for (const XmpTag& t : tags) {
    out += "    " + std::to_string(t.kind) + " " + t.name + " " + std::to_string(t.tagStart) + "-" +
           std::to_string(t.tagEnd) + (t.selfClosing ? " /" : "") + " parent " + std::to_string(t.parent) +
           " close " + std::to_string(t.closeIndex);
    for (const auto& a : t.attributes) {
      out += " " + a.name + "@" + std::to_string(a.nameStart) + ":" + std::to_string(a.valueStart) + "-" +
             std::to_string(a.valueEnd);
    }
    out += "\n";
  }
  return out;
}

// The entries are written in the order the Dict yields them, so the goldens rely on that order
// being stable.
std::string dictText(const ns::Dict& dict) {
  std::string out;
  for (const auto& [key, value] : dict) out += "    " + shown(key) + " = " + shown(value.description()) + "\n";
  return out;
}

// Turns an optional of text, a list of texts or a number into golden text. None is written without
// quotes, so it differs from an empty text, which comes out as a pair of quotes.
template <typename T> std::string optionalText(const std::optional<T>& value) {
  if (!value) return "none";
  // The choice has to be made at compile time, since std::to_string does not accept strings or
  // vectors and the unused branches must not be compiled.
  if constexpr (std::is_same_v<T, std::string>) {
    return shown(*value);
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    std::string out = "[";
    // Every item is followed by a comma, the last one too. The goldens contain that comma, so
    // tidying it up would change them.
    for (const auto& item : *value) out += shown(item) + ",";
    return out + "]";
  } else if constexpr (std::is_floating_point_v<T>) {
    return number(*value);
  } else {
    return std::to_string(*value);
  }
}

std::string metadataText(const std::optional<pm::xmp::XMPMetadata>& record) {
  if (!record) return "none\n";
  std::string out = "record\n";
  out += "    camera raw " + std::string(record->cameraRaw ? "yes" : "no") + "\n";
  // A record without this block writes no line for it, while a block with empty fields writes a
  // line of none entries. The two cases stay apart in the golden.
  if (record->basic) {
    out += "    basic rating " + optionalText(record->basic->rating) + " label " + optionalText(record->basic->label) +
           " create " + optionalText(record->basic->createDate) + " modify " +
           optionalText(record->basic->modifyDate) + " tool " + optionalText(record->basic->creatorTool) + "\n";
  }
  if (record->dc) {
    out += "    dc title " + optionalText(record->dc->title) + " subject " + optionalText(record->dc->subject) +
           " creator " + optionalText(record->dc->creator) + "\n";
  }
  out += "    orientation " + optionalText(record->orientation) + " asset " + optionalText(record->assetID) + "\n";
  std::string error;
  // The error text is printed after the lines even when it is empty, so a record that starts or
  // stops failing here shows as a change.
  for (const std::string& line : pm::xmp::sidecarPropertyLines(*record, &error)) out += "    line " + shown(line) + "\n";
  out += "    lines error " + shown(error) + "\n";
  return out;
}

std::string tagText(const pm::xmp::DescriptionTag& tag) {
  std::string out = tag.found ? "found " + tag.tagName + " " + std::to_string(tag.start) + "-" +
                                    std::to_string(tag.end) + (tag.selfClosing ? " /" : "")
                              : std::string("not found");
  // Leading white space and the kind of quote are recorded with each value, so a change in how the
  // tag's layout is picked up shows even if the values agree.
  for (const auto& a : tag.attributes) {
    out += " [" + shown(a.leadingSpace) + " " + a.name + " " + a.quote + " " + shown(a.value) + "]";
  }
  return out;
}

// A JPEG holding the packet in its XMP segment, for the embedded reader.
std::string jpegWith(std::string_view packet) {
  std::string payload(xns::kJpegXmpSignature);
  payload += packet;
  // The length field of a JPEG segment counts its own two bytes but not the marker. It is 16 bits
  // wide, so signature and packet together must not exceed 65533 bytes.
  const size_t length = payload.size() + 2;
  // The start of image marker followed by the marker of an APP1 segment, the kind that carries
  // XMP.
  std::string out = "\xFF\xD8\xFF\xE1";
  // The high byte goes first. A payload of 300 bytes gives a length of 302, or 0x012E, written as
  // 01 and 2E.
  out += static_cast<char>((length >> 8) & 0xFF);
  out += static_cast<char>(length & 0xFF);
  out += payload;
  // The end of image marker follows at once. There is no picture data, only what is needed to
  // reach the metadata.
  out += "\xFF\xD9";
  return out;
}

// Every answer of every public reader and setter for one packet.
std::string answersFor(const std::string& text) {
  const std::string crs(xns::kDevelopSettings), xmpNs(xns::kXmpBasic), dcNs(xns::kDublinCore);
  std::string out;
  // Adds one named answer. Dumps that already end in a line feed get no second one, so no blank
  // lines arise. The names and their order are part of the goldens: renaming or moving a call
  // changes every file.
  auto line = [&](std::string_view name, const std::string& value) {
    out += std::string(name) + ": " + value + (value.ends_with('\n') ? "" : "\n");
  };

  // decode/xmp_text_scan
  bool complete = false;
  const auto tags = pm::decode::scanXmpTags(text, &complete);
  line("scanXmpTags", tagsText(tags, complete));
  bool propertyComplete = false;
  const auto propertyTags = pm::decode::scanXmpPropertyTags(text, &propertyComplete);
  line("scanXmpPropertyTags", tagsText(propertyTags, propertyComplete));
  // Each property is looked up through both scans. The tag numbers in a result index the list that
  // was passed in, so tags and propertyTags must not be swapped.
  for (const auto& [uri, name] : std::vector<std::pair<std::string, std::string>>{
           {crs, "Exposure2012"}, {crs, "ToneCurvePV2012"}, {crs, "Look"}, {xmpNs, "Rating"}, {dcNs, "subject"}}) {
    const auto range = pm::decode::findXmpProperty(text, tags, uri, name);
    const auto propertyRange = pm::decode::findXmpProperty(text, propertyTags, uri, name);
    // Offsets and indexes are printed for absent properties too, which pins what the lookup
    // returns when it finds nothing.
    line("findXmpProperty " + name, std::string(range.found ? "found" : "absent") + (range.isAttribute ? " attribute " : " element ") +
                                        std::to_string(range.start) + "-" + std::to_string(range.end) + " tag " +
                                        std::to_string(range.tag) + " attribute " + std::to_string(range.attribute) +
                                        " | property scan " + std::to_string(propertyRange.start) + "-" +
                                        std::to_string(propertyRange.end) + (propertyRange.found ? " found" : " absent"));
  }
  line("decodeXmlEntities", written(pm::decode::decodeXmlEntities(text)));
  {
    int32_t found = 0;
    pm::decode::CrsTextReader reader(text, propertyTags, found);
    std::string value;
    double amount = 0;
    bool flag = false;
    // The three reads are separate statements so that the count is complete before it is printed.
    // Inside one expression the order of evaluation would not be fixed.
    const bool hasText = reader.text("CameraProfile", value);
    const bool hasNumber = reader.number("Exposure2012", amount);
    const bool hasFlag = reader.flag("HasCrop", flag);
    line("CrsTextReader", std::string(hasText ? shown(value) : "-") + " " + (hasNumber ? number(amount) : "-") + " " +
                              (hasFlag ? (flag ? "true" : "false") : "-") + " found " + std::to_string(found));
  }

  // decode/xmp_packet_edit
  for (const auto& [uri, name] : std::vector<std::pair<std::string, std::string>>{
           {crs, "Exposure2012"}, {crs, "CameraProfile"}, {xmpNs, "Label"}, {dcNs, "subject"}}) {
    std::string value;
    const bool found = pm::decode::JWXMPReadProperty(text, uri, name, value);
    line("JWXMPReadProperty " + name, found ? shown(value) : "absent");
  }
  {
    std::string set;
    // Sets two properties in one call, so the golden covers a packet where one may be present
    // already and the other not.
    const bool ok = pm::decode::JWXMPSetProperties(text, crs, "crs", {{"Exposure2012", "+1.00"}, {"Clarity2012", "7"}}, set);
    line("JWXMPSetProperties", ok ? written(set) : "refused");
    std::string other;
    // The same setter with another namespace and its prefix, for packets that may not declare that
    // namespace yet.
    const bool otherOk = pm::decode::JWXMPSetProperties(text, std::string(xns::kCompanion), "vorsk", {{"Chain", "[]"}}, other);
    line("JWXMPSetProperties companion", otherOk ? written(other) : "refused");
    std::string element;
    // The element's content comes from a callback, because only the setter knows which prefixes
    // the packet uses. The develop prefix is put into the second list item, so a different choice
    // of prefix changes the hash.
    const bool elementOk = pm::decode::JWXMPSetElementProperty(
        text, crs, "crs", "ToneCurvePV2012",
        [](std::string_view prefix, std::string_view rdf) {
          const std::string r(rdf);
          return "<" + r + ":Seq><" + r + ":li>0, 0</" + r + ":li><" + r + ":li>" + std::string(prefix) + "</" + r +
                 ":li></" + r + ":Seq>";
        },
        element);
    line("JWXMPSetElementProperty", elementOk ? written(element) : "refused");
  }
  line("JWXMPRemoveProperty", written(pm::decode::JWXMPRemoveProperty(text, crs, "Exposure2012")));
  // One name is given twice on purpose. The ranges to remove must not be counted twice, whether or
  // not the packet holds the property.
  line("JWXMPRemoveProperties",
       written(pm::decode::JWXMPRemoveProperties(text, crs, {"ToneCurvePV2012", "Tint", "ToneCurvePV2012", "Look"})));
  // The last tag's index is the size minus one, which would be -1 for an empty list. A packet
  // without tags has no such line in its golden.
  if (!tags.empty()) {
    line("JWXMPPrefixForNamespace", shown(pm::decode::JWXMPPrefixForNamespace(text, tags, static_cast<int32_t>(tags.size()) - 1, crs)) +
                                        " declared rdf " +
                                        (pm::decode::JWXMPPrefixDeclared(tags, static_cast<int32_t>(tags.size()) - 1, "rdf") ? "yes" : "no"));
  }

  // decode/develop_map
  {
    pm::decode::JWDevelopSettingMap map;
    pm::decode::JWDevelopXMPReport report;
    const bool any = pm::decode::JWDevelopFromXMP(text, map, &report, "golden");
    std::string dump;
    // Each setting holds either text or a number, and isText says which of the two members is the
    // one to print.
    for (const auto& [key, value] : map) {
      dump += "    " + shown(key) + " = " + (value.isText ? shown(value.text) : number(value.number)) + "\n";
    }
    std::string bounded;
    for (const auto& b : report.bounded) bounded += shown(b) + " ";
    line("JWDevelopFromXMP", std::string(any ? "found" : "none") + " fields " + std::to_string(report.fields) + " icc " +
                                 shown(report.iccName) + " space " + shown(report.colorSpace) + " applied " +
                                 (report.alreadyApplied ? "yes" : "no") + " bounded " + bounded + "\n" + dump);
  }

  // decode/sidecar_develop and decode/develop_xmp_writer
  {
    ns::Dict report;
    ns::Dict develop = pm::decode::JWDevelopSettingsFromSidecar(text, &report);
    line("JWDevelopSettingsFromSidecar report", dictText(report));
    // The slider reset works on the Dict it is given, so it gets a copy. Comparing that copy with
    // develop tells whether anything moved, and develop itself goes on unchanged to the writers
    // below.
    ns::Dict legacy = develop;
    const int32_t rested = pm::decode::restLegacySliders(text, legacy);
    line("restLegacySliders", std::to_string(rested) + (legacy == develop ? " unchanged" : " changed"));
    // Writes the settings back just as they were read, before any is changed. This must stay ahead
    // of the set calls that follow.
    line("JWWriteDevelopIntoXMPText as read", written(pm::decode::JWWriteDevelopIntoXMPText(text, develop, "")));
    // These changes stay in develop. The RAW write further down therefore carries them too, along
    // with its own cr.adj.1 of 15.
    develop.set("cr.adj.0", 0.7);
    develop.set("cr.adj.3", -12.0);
    develop.set("cr.look", std::string("bw"));
    line("JWWriteDevelopIntoXMPText changed", written(pm::decode::JWWriteDevelopIntoXMPText(text, develop, "Display P3")));
    pm::decode::JWPhotoWhite raw;
    // Only the RAW flag is set. The as-shot white keeps its default, so the golden does not depend
    // on any photo.
    raw.raw = true;
    develop.set("cr.adj.1", 15.0);
    line("JWWriteDevelopIntoXMPText raw white",
         written(pm::decode::JWWriteDevelopIntoXMPText(text, develop, "", raw)));
    line("JWChainFromXMP", optionalText(pm::decode::JWChainFromXMP(text)));
    line("JWWriteChainIntoXMP", written(pm::decode::JWWriteChainIntoXMP("[{\"op\":\"grain\",\"amount\":0.2}]", text)));
    // An empty chain is a case of its own for the writer, and is recorded beside the one with an
    // operation in it.
    line("JWWriteChainIntoXMP empty", written(pm::decode::JWWriteChainIntoXMP("", text)));
  }

  // xmp/sidecar_parser
  const auto record = pm::xmp::XMPParser().parse(text);
  line("XMPParser", metadataText(record));

  // xmp/sidecar_patcher
  line("findDescriptionTag", tagText(pm::xmp::findDescriptionTag(text)));
  line("descriptionAttributes", std::to_string(pm::xmp::descriptionAttributes(text).size()));
  // The two new attributes differ in leading space and in quote character, and two other names are
  // to be removed. The value with an entity in the next call is handed over already escaped.
  line("patchDescription", written(pm::xmp::patchDescription(
                               text, {{" ", "crs:Exposure2012", '"', "+2.00"}, {"\n   ", "xmp:Rating", '\'', "4"}},
                               {"crs:Contrast2012", "xmp:Label"}, &pm::xmp::namespacePrefixes())));
  line("patchDescription no prefixes", written(pm::xmp::patchDescription(text, {{"", "kq:AssetID", '"', "a&amp;b"}}, {})));
  // The list holds the same local name under two prefixes, crs and cr2, since this lookup goes by
  // the name as written.
  for (const char* name : {"dc:subject", "crs:Contrast2012", "cr2:Contrast2012", "xmp:Label"}) {
    const auto at = pm::xmp::findSimpleElement(name, text);
    line(std::string("findSimpleElement ") + name, at ? std::to_string(at->first) + "-" + std::to_string(at->second) : "none");
  }
  line("replaceSimpleElement", written(pm::xmp::replaceSimpleElement("crs:Contrast2012", "33", text)));
  line("removeSimpleElement", written(pm::xmp::removeSimpleElement("dc:subject", text)));
  for (const char* name : {"xmp:Rating", "crs:Exposure2012", "xmp:Label", "dc:title"}) {
    line(std::string("propertyValue ") + name, optionalText(pm::xmp::propertyValue(text, name)));
  }
  // Compares once with a text that has no date at all and once with the packet itself, which
  // covers the one-sided and the equal case.
  line("compareByModifyDate", std::to_string(pm::xmp::compareByModifyDate(text, "<x/>")) + " " +
                                  std::to_string(pm::xmp::compareByModifyDate(text, text)));

  // xmp/sidecar_edits
  if (record) {
    pm::xmp::XMPMetadata changed = *record;
    // A record can come without the basic block. It has to be created before the rating and label
    // are assigned, as dereferencing an empty optional is undefined.
    if (!changed.basic) changed.basic.emplace();
    changed.basic->rating = 5;
    changed.basic->label = "Purple";
    line("mergeIntoExisting", written(pm::xmp::mergeIntoExisting(changed, pm::xmp::newSidecarText(changed), text)));
  }

  // xmp/embedded_xmp
  {
    const auto embedded = pm::xmp::detail::readRecordFromMemory(jpegWith(text));
    line("embedded", std::string("packet ") + written(embedded.xmpPacket) + " unreadable " +
                         (embedded.xmpUnreadable ? "yes" : "no") + " orientation " + optionalText(embedded.orientation));
    line("embeddedXMPPacket", written(pm::xmp::embeddedXMPPacket(embedded, false)));
  }
  return out;
}

// The damaged forms of a packet.
std::string cut(const std::string& text) {
  // Keeps the first three fifths by bytes: 1000 bytes become 600. Multiplying before dividing
  // keeps the whole-number result exact to the byte. The cut can fall inside a tag, a value or a
  // character.
  return text.substr(0, text.size() * 3 / 5);
}
// An element left open just before the RDF closes, so the RDF's end tag closes the wrong element.
std::string badlyNested(const std::string& text) {
  const size_t at = text.find("</rdf:RDF>");
  // A packet with no such end tag gets the open element appended, so this form differs from the
  // whole one in any case.
  if (at == std::string::npos) return text + "<xmp:Unclosed>";
  return text.substr(0, at) + "<xmp:Unclosed>" + text.substr(at);
}
// Two attributes with references on the first Description (the develop namespace's prefix taken
// from the packet, so that they are the photo's properties).
std::string withEntities(const std::string& text) {
  const size_t at = text.find("<rdf:Description");
  if (at == std::string::npos) return text + "&amp;&#x41;&lt;";
  // The insertion point is right behind the tag name, ahead of the attributes already there, so
  // none of them has to be parsed.
  const size_t insert = at + std::string_view("<rdf:Description").size();
  // The added value has named, decimal and hexadecimal references, among them a line feed, and the
  // quote inside it is written as a reference so that it does not end the attribute. The prefix is
  // declared in the same tag.
  return text.substr(0, insert) +
         " xmlns:ent=\"http://ns.example.org/ent/\" ent:Note=\"R&amp;D &lt;1&gt; &#x41;&#66;&#10;&quot;q&apos;\"" +
         text.substr(insert);
}

// Splits without keeping the line feeds. A line feed at the very end adds no empty entry, but one
// in the middle does: a, two line feeds and b give three entries, the second empty.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

struct Base {
  std::string name;
  std::string text;
};

// Develops from the settings an empty sidecar yields and changes three of them. The look's name
// contains an ampersand and angle brackets, so the packet only reads back if the writer escapes
// them.
std::string ownDevelopPacket() {
  ns::Dict develop = pm::decode::JWDevelopSettingsFromSidecar("");
  develop.set("cr.adj.0", 1.25);
  develop.set("cr.adj.5", 30.0);
  develop.set("cr.look", std::string("Warm & <soft>"));
  return pm::decode::JWWriteDevelopIntoXMPText("", develop, "sRGB IEC61966-2.1").value_or("");
}

std::vector<Base> bases() {
  std::vector<Base> out;
  for (const char* name : {"exiftool_element.xmp", "exiftool_attribute.xmp", "exiftool_develop.xmp",
                           "exiv2_attribute.xmp", "exiv2_look_only.xmp"}) {
    out.push_back({name, pm::test::readFile(kDecodeData + "/" + name)});
  }
  const std::string inputs = kData + "/inputs/";
  // The program's own packets are written only in an update run and only if they do not exist.
  // Rewriting them each time would move the inputs along with the writer, and the goldens could no
  // longer show its changes.
  if (updating()) {
    if (!std::filesystem::exists(inputs + "own_develop.xmp")) {
      pm::test::writeFile(inputs + "own_develop.xmp", ownDevelopPacket());
    }
    if (!std::filesystem::exists(inputs + "own_chain.xmp")) {
      // The chain packet is built on the develop packet read back from disk, so that one has to be
      // written first.
      const std::string base = pm::test::readFile(inputs + "own_develop.xmp");
      pm::test::writeFile(inputs + "own_chain.xmp",
                          pm::decode::JWWriteChainIntoXMP("[{\"op\":\"exposure\",\"ev\":0.5,\"note\":\"a<b & c\"}]", base)
                              .value_or(""));
    }
  }
  for (const char* name : {"exiftool_browser.xmp", "exiv2_browser.xmp", "own_develop.xmp", "own_chain.xmp",
                           "hand_mixed.xmp"}) {
    out.push_back({name, pm::test::readFile(inputs + name)});
  }
  return out;
}

// Four forms of ten packets make 40 cases, and the unknown reference adds one to the hand-written
// packet. Each case has a golden file of its own.
TEST(XmpGolden, EveryReaderAndSetterAnswersAsRecorded) {
  const std::vector<Base> all = bases();
  ASSERT_EQ(all.size(), 10u);
  int32_t cases = 0;
  for (const Base& base : all) {
    ASSERT_FALSE(base.text.empty()) << base.name;
    const std::vector<std::pair<std::string, std::string>> forms = {
        {"whole", base.text}, {"cut", cut(base.text)}, {"nested", badlyNested(base.text)}, {"entities", withEntities(base.text)}};
    std::vector<std::pair<std::string, std::string>> all_forms = forms;
    // One unknown reference, which the strict parser refuses and the develop readers copy through.
    if (base.name == "hand_mixed.xmp") all_forms.push_back({"bogus", withEntities(base.text) + ""});
    // The loop takes the pairs by non-const reference because the last form is completed in place.
    for (auto& [form, text] : all_forms) {
      // The new attribute goes in just before ent:Note, hence after the declaration of its prefix.
      // The search text has to be there: inserting at npos would throw.
      if (form == "bogus") text.insert(text.find(" ent:Note="), " ent:Odd=\"a &bogus; b\"");
      // Counted before the update branch continues, so the total at the end is checked in update
      // runs as well.
      ++cases;
      // Drops the four characters of .xmp, so own_chain.xmp in its cut form is compared with
      // own_chain.cut.txt.
      const std::string golden = kData + "/goldens/" + base.name.substr(0, base.name.size() - 4) + "." + form + ".txt";
      const std::string answers = answersFor(text);
      if (updating()) {
        std::filesystem::create_directories(kData + "/goldens");
        ASSERT_TRUE(pm::test::writeFile(golden, answers)) << golden;
        continue;
      }
      const std::string expected = pm::test::readFile(golden);
      // A golden that is absent or empty ends the test here with its path, instead of a difference
      // on every line.
      ASSERT_FALSE(expected.empty()) << "no golden " << golden;
      if (answers != expected) {
        // Line by line, so the first answer that moved is named.
        const auto a = splitLines(answers), e = splitLines(expected);
        // Runs to the longer of the two lists. Where one has ended it supplies an end mark, so
        // added or lost lines at the tail are reported like changed ones.
        for (size_t i = 0; i < std::max(a.size(), e.size()); ++i) {
          const std::string got = i < a.size() ? a[i] : "<end>", want = i < e.size() ? e[i] : "<end>";
          if (got != want) {
            // A non-fatal failure, followed by leaving the loop: each form reports its first
            // difference only, and the remaining forms are still checked.
            ADD_FAILURE() << golden << " line " << i + 1 << "\n  got:  " << got << "\n  want: " << want;
            break;
          }
        }
      }
    }
  }
  // Guards the table itself, so that a form dropped from the list cannot go unnoticed while
  // everything left still matches.
  EXPECT_EQ(cases, 41);
}

} // namespace xmp_golden_test
