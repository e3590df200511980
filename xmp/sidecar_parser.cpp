// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP packet parser: an event handler over the tokenizer that walks rdf:Description
// elements and routes each property to the rule of its namespace.
#include "xmp/sidecar_parser.h"

#include "foundation/text.h"
#include "xmp/namespaces.h"
#include "xmp/xml_tokenizer.h"

namespace pm::xmp {

namespace {

bool isContainer(std::string_view local) {
  return local == "Bag" || local == "Seq" || local == "Alt";
}

bool either(std::string_view name, std::string_view a, std::string_view b) {
  return name == a || name == b;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

struct ListContext {
  std::string qualifiedName;
  std::optional<std::string> namespaceURI;
  std::vector<std::string> items;
  std::optional<size_t> defaultItem; // index of the xml:lang="x-default" item of an Alt
  // False for lists no field takes (another tool's history or ancestors, which can run to
  // millions of items): their items are not kept at all.
  bool read = true;
};

struct PendingProperty {
  std::string qualifiedName;
  std::optional<std::string> namespaceURI;
  bool hasChildElements = false; // a structure or a list, never a simple value
  bool textWanted = true;        // of a namespace or prefix this parser reads
};

} // namespace

class XMPParser::Impl : public xml::Handler {
public:
  XMPMetadata metadata;
  std::vector<std::string> bounded; // what the last parse bounded, one text each
  bool readsDevelop = true;

  void reset(std::string text) {
    metadata = XMPMetadata();
    bounded.clear();
    metadata.xmlText = std::move(text);
    collectedText_.clear();
    inRDF_ = inDescription_ = inListItem_ = itemIsDefault_ = false;
    nestedDescriptionDepth_ = 0;
    depthInDescription_ = 0;
    list_.reset();
    pendingProperty_.reset();
  }

  void startElement(const std::string& localName, const std::optional<std::string>& namespaceURI,
                    const std::string& qualifiedName, std::vector<xml::Attribute>& attributes) override {
    collectedText_.clear();
    if (nestedDescriptionDepth_ > 0) {
      if (localName == "Description") ++nestedDescriptionDepth_;
      return;
    }
    if (localName == "Description" && inRDF_) {
      if (inDescription_) {
        // A structure written as a nested rdf:Description: skipped whole.
        ++nestedDescriptionDepth_;
        if (pendingProperty_) pendingProperty_->hasChildElements = true;
        return;
      }
      inDescription_ = true;
      depthInDescription_ = 0;
      // Each attribute by its own namespace (any declared prefix), else by its written prefix.
      for (auto& a : attributes) applySimpleProperty(a.name, a.value, a.namespaceURI);
      return;
    }
    if (localName == "RDF" && !inDescription_) {
      inRDF_ = true;
      return;
    }
    if (!inDescription_) return;
    const int depth = depthInDescription_++;
    if (depth == 0) {
      // A property element directly inside the Description.
      pendingProperty_ =
          PendingProperty{qualifiedName, namespaceURI, false, isReadNamespace(qualifiedName, namespaceURI)};
      list_.reset();

    } else if (depth == 1) {
      if (pendingProperty_) pendingProperty_->hasChildElements = true;
      if (isContainer(localName) && pendingProperty_ && !list_) {
        list_ =
            ListContext{pendingProperty_->qualifiedName, pendingProperty_->namespaceURI, {}, std::nullopt};
        list_->read = isReadList(*list_);
      }
    } else if (depth == 2 && list_ && localName == "li") {
      inListItem_ = true;
      itemIsDefault_ = false;
      for (const auto& a : attributes) {
        if (a.name == "xml:lang" && a.value == "x-default") itemIsDefault_ = true;
      }
    }
    // Deeper elements are fields of structures (or of structured list items): not read.
  }

  // The text of another tool's property is never looked at: it is not even collected.
  void characters(std::string_view text) override {
    if (pendingProperty_ && !pendingProperty_->textWanted) return;
    // A text without references comes as one run: taken at its own size, not grown by doubling.
    if (collectedText_.empty())
      collectedText_.assign(text);
    else
      collectedText_.append(text);
  }

  void endElement(const std::string& localName, const std::optional<std::string>& namespaceURI,
                  const std::string& qualifiedName) override {
    std::string value = std::move(collectedText_);
    collectedText_.clear();
    // Printable ASCII at both ends is never white space: then the text is kept as it is,
    // without the copy that trimming makes.
    const auto printable = [](char c) { return c > 0x20 && c < 0x7F; };
    if (!value.empty() && !(printable(value.front()) && printable(value.back())))
      pm::text::trimWhitespaceInPlace(value);
    if (nestedDescriptionDepth_ > 0) {
      if (localName == "Description") --nestedDescriptionDepth_;
      return;
    }
    if (!inDescription_) {
      if (localName == "RDF") inRDF_ = false;
      return;
    }
    if (depthInDescription_ == 0) {
      // The end of the active Description.
      inDescription_ = false;
      return;
    }
    const int depth = --depthInDescription_;
    if (depth == 2 && inListItem_ && localName == "li") {
      if (list_ && list_->read && !value.empty()) {
        if (itemIsDefault_ && !list_->defaultItem) list_->defaultItem = list_->items.size();
        list_->items.push_back(std::move(value));
      }
      inListItem_ = false;
    } else if (depth == 1 && list_ && isContainer(localName)) {
      applyListProperty(std::move(*list_));
      list_.reset();
    } else if (depth == 0) {
      if (pendingProperty_ && !pendingProperty_->hasChildElements && !value.empty())
        applySimpleProperty(qualifiedName, value, namespaceURI);
      pendingProperty_.reset();
      list_.reset();
    }
  }

private:
  // The namespaces (by URI or by written prefix) whose properties applySimpleProperty and
  // applyListProperty look at; text of any other property is never used. The develop settings are
  // read from the scan (readDevelopSettings), so their texts are not collected here.
  static bool isReadNamespace(std::string_view q, const std::optional<std::string>& uri) {
    if (uri) {
      for (std::string_view known : {ns::kPhotoshop, ns::kXmpBasic, ns::kDublinCore, ns::kIptcCore,
                                     ns::kProgram, ns::kTiff, ns::kCompanion, ns::kLightroom})
        if (*uri == known) return true;
      if (*uri == ns::kDevelopSettings) return false;
    }
    for (std::string_view prefix : {"tiff:", "photoshop:", "xmp:", "dc:", "kq:", "vorsk:", "lr:"})
      if (q.starts_with(prefix)) return true;
    return false;
  }

  // The value's text is taken over by the field that keeps it (value is then left empty): a
  // long text is held once, in the document, and once, in the record.
  void applySimpleProperty(const std::string& qualifiedName, std::string& value,
                           const std::optional<std::string>& namespaceURI) {
    if (!metadata.cameraRaw) metadata.cameraRaw.emplace();
    std::string_view local = qualifiedLocalName(qualifiedName);
    std::string_view q = qualifiedName;

    if (local == "Chain" && (namespaceURI == ns::kCompanion || q.starts_with("vorsk:"))) {
      if (value.empty())
        metadata.cameraRaw->chain.reset();
      else
        metadata.cameraRaw->chain = std::move(value);
      return;
    }
    if (namespaceURI) {
      const std::string& uri = *namespaceURI;
      if (uri == ns::kDevelopSettings) return; // read from the scan (readDevelopSettings)
      if (uri == ns::kPhotoshop) return applyPhotoshop(local, value);
      if (uri == ns::kXmpBasic) return applyBasic(local, value);
      if (uri == ns::kDublinCore) return applyDublinCore(local, value);
      if (uri == ns::kIptcCore) return applyIptc(local, value);
      if (uri == ns::kProgram) return applyAsset(local, value);
      if (uri == ns::kTiff) return applyOrientation(local, value);
      if (uri == ns::kLightroom) return applyLightroom(local, value);
    }
    // Written prefix, for packets whose declarations are missing or unusual.
    if (q.starts_with("tiff:"))
      applyOrientation(local, value);
    else if (q.starts_with("photoshop:"))
      applyPhotoshop(local, value);
    else if (q.starts_with("xmp:"))
      applyBasic(local, value);
    else if (q.starts_with("dc:"))
      applyDublinCore(local, value);
    else if (q.starts_with("kq:"))
      applyAsset(local, value);
    else if (q.starts_with("lr:"))
      applyLightroom(local, value);
  }

  // Keywords met in several Descriptions (or written twice) add up.
  static void addKeywords(std::optional<std::vector<std::string>>& field, std::vector<std::string>&& items) {
    if (!field) field.emplace();
    for (auto& item : items) field->push_back(std::move(item));
  }

  static bool isHierarchicalSubject(std::string_view local) {
    return either(local, "hierarchicalSubject", "HierarchicalSubject");
  }

  void applyLightroom(std::string_view local, std::string& value) {
    if (isHierarchicalSubject(local)) addKeywords(metadata.hierarchicalSubject, splitCommaList(value));
  }

  void applyBasic(std::string_view local, std::string& value) {
    auto& b = metadata.basic ? *metadata.basic : metadata.basic.emplace();
    if (either(local, "CreateDate", "createDate"))
      b.createDate = parseXMPDate(value, true);
    else if (either(local, "ModifyDate", "modifyDate"))
      b.modifyDate = parseXMPDate(value, true);
    else if (either(local, "MetadataDate", "metadataDate")) {
      b.metadataDate = parseXMPDate(value, true);
      metadata.metadataDate = b.metadataDate;
    } else if (either(local, "CreatorTool", "creatorTool"))
      b.creatorTool = std::move(value);
    else if (either(local, "Rating", "rating"))
      b.rating = parseInt32(value);
    else if (either(local, "Label", "label"))
      b.label = std::move(value);
  }

  void applyDublinCore(std::string_view local, std::string& value) {
    auto& dc = metadata.dc ? *metadata.dc : metadata.dc.emplace();
    if (either(local, "title", "Title"))
      dc.title = std::move(value);
    else if (either(local, "description", "Description"))
      dc.description = std::move(value);
    else if (either(local, "creator", "Creator"))
      dc.creator = std::move(value);
    else if (either(local, "rights", "Rights"))
      dc.rights = std::move(value);
    else if (either(local, "subject", "Subject"))
      addKeywords(dc.subject, splitCommaList(value));
  }

  void applyIptc(std::string_view local, std::string& value) {
    auto& i = metadata.iptc ? *metadata.iptc : metadata.iptc.emplace();
    if (either(local, "Keywords", "keywords"))
      i.keywords = splitCommaList(value);
    else if (either(local, "Headline", "headline"))
      i.headline = std::move(value);
    else if (either(local, "Caption", "caption"))
      i.caption = std::move(value);
    else if (either(local, "CopyrightNotice", "copyright"))
      i.copyrightNotice = std::move(value);
    else if (either(local, "Location", "location"))
      i.location = std::move(value);
    else if (either(local, "City", "city"))
      i.city = std::move(value);
    else if (either(local, "State", "state"))
      i.state = std::move(value);
    else if (either(local, "Country", "country"))
      i.country = std::move(value);
  }

  void applyPhotoshop(std::string_view local, std::string& value) {
    auto& p = metadata.photoshop ? *metadata.photoshop : metadata.photoshop.emplace();
    if (either(local, "ColorMode", "colorMode"))
      p.colorMode = std::move(value);
    else if (either(local, "ICCProfile", "iccProfile"))
      p.iccProfile = std::move(value);
    else if (either(local, "Credit", "credit"))
      p.credit = std::move(value);
    else if (either(local, "Source", "source"))
      p.source = std::move(value);
    else if (either(local, "DocumentID", "documentID"))
      p.documentID = std::move(value);
    else if (either(local, "OriginalDocumentID", "originalDocumentID"))
      p.originalDocumentID = std::move(value);
  }

  void applyAsset(std::string_view local, const std::string& value) {
    if (local != "AssetID") return;
    std::string trimmed = pm::text::trimWhitespace(value);
    if (!trimmed.empty()) metadata.assetID = std::move(trimmed);
  }

  void applyOrientation(std::string_view local, const std::string& value) {
    if (local != "Orientation") return;
    auto o = parseInt32(value);
    if (o && *o >= 1 && *o <= 8) metadata.orientation = o;
  }

  // Whether applyListProperty uses a list of this property (its rules, as below).
  static bool isReadList(const ListContext& list) {
    std::string_view q = list.qualifiedName;
    std::string_view local = qualifiedLocalName(q);
    if (list.namespaceURI == ns::kDublinCore || q.starts_with("dc:")) return true; // engages dc
    if (list.namespaceURI == ns::kIptcCore && either(local, "Keywords", "keywords")) return true;
    if ((list.namespaceURI == ns::kLightroom || q.starts_with("lr:")) && isHierarchicalSubject(local))
      return true;
    return false;
  }

  void applyListProperty(ListContext&& list) {
    if (list.items.empty()) return;
    std::string_view q = list.qualifiedName;
    std::string_view local = qualifiedLocalName(q);
    const auto& uri = list.namespaceURI;
    if (uri == ns::kDublinCore || q.starts_with("dc:")) {
      auto& dc = metadata.dc ? *metadata.dc : metadata.dc.emplace();
      // Language alternatives: the x-default item, else the first.
      std::string& preferred = list.items[list.defaultItem.value_or(0)];
      if (either(local, "subject", "Subject"))
        addKeywords(dc.subject, std::move(list.items));
      else if (either(local, "title", "Title"))
        dc.title = std::move(preferred);
      else if (either(local, "description", "Description"))
        dc.description = std::move(preferred);
      else if (either(local, "rights", "Rights"))
        dc.rights = std::move(preferred);
      else if (either(local, "creator", "Creator"))
        dc.creator = joined(list.items, ", ");
      return;
    }
    if (uri == ns::kIptcCore && either(local, "Keywords", "keywords")) {
      auto& i = metadata.iptc ? *metadata.iptc : metadata.iptc.emplace();
      i.keywords = std::move(list.items);
      return;
    }
    if ((uri == ns::kLightroom || q.starts_with("lr:")) && isHierarchicalSubject(local)) {
      addKeywords(metadata.hierarchicalSubject, std::move(list.items));
      return;
    }
  }

  std::string collectedText_;
  bool inRDF_ = false;
  bool inDescription_ = false;
  int nestedDescriptionDepth_ = 0;
  int depthInDescription_ = 0; // open elements inside the active Description
  std::optional<ListContext> list_;
  bool inListItem_ = false;
  bool itemIsDefault_ = false;
  std::optional<PendingProperty> pendingProperty_;
};

XMPParser::XMPParser() : impl_(std::make_unique<Impl>()) {}
XMPParser::~XMPParser() = default;

void XMPParser::readDevelop(bool wanted) {
  impl_->readsDevelop = wanted;
}

const std::vector<std::string>& XMPParser::boundedValues() const {
  return impl_->bounded;
}

namespace {
// The text lives once, in the record: the tokenizer reads the record's copy, or the caller's text
// (borrowed) when a scan of it is wanted.
std::optional<XMPMetadata> run(XMPParser::Impl& impl, std::string kept, const std::string* borrowed,
                               std::optional<XmpScan>* scan) {
  if (!pm::text::isValidUtf8(kept)) return std::nullopt;
  impl.reset(std::move(kept));
  const std::string& text = borrowed ? *borrowed : *impl.metadata.xmlText;
  if (!xml::parse(text, impl, nullptr, scan)) {
    impl.metadata = XMPMetadata();
    return std::nullopt;
  }
  // The develop settings: the one reading every develop road makes of the text's scan (the
  // parse's when the caller keeps one, else the scan of the properties alone, which stays small
  // whatever lists another tool wrote).
  if (!impl.readsDevelop) return std::move(impl.metadata);
  std::optional<XmpScan> own;
  if (!scan || !*scan) own = scanXmpText(text);
  auto develop = std::make_shared<DevelopRecord>(developRecordOf(own ? *own : **scan));
  const DevelopTextReading& reading = develop->reading;
  if (reading.found > 0 && !impl.metadata.cameraRaw) impl.metadata.cameraRaw.emplace();
  if (impl.metadata.cameraRaw) takeReading(reading, *impl.metadata.cameraRaw);
  impl.bounded = reading.bounded;
  impl.metadata.develop.record = std::move(develop);
  return std::move(impl.metadata);
}
} // namespace

std::optional<XMPMetadata> XMPParser::parse(const std::string& text, std::optional<XmpScan>* scan) {
  return run(*impl_, text, scan ? &text : nullptr, scan);
}

std::optional<XMPMetadata> XMPParser::parse(std::string&& text) {
  return run(*impl_, std::move(text), nullptr, nullptr);
}

bool isBasicPropertyName(std::string_view n) {
  static constexpr std::string_view kNames[] = {"CreateDate",   "createDate",   "ModifyDate",  "modifyDate",
                                                "MetadataDate", "metadataDate", "CreatorTool", "creatorTool",
                                                "Rating",       "rating",       "Label",       "label"};
  for (auto k : kNames) {
    if (n == k) return true;
  }
  return false;
}

std::vector<std::string> splitCommaList(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string_view part =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
    parts.emplace_back(part);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

} // namespace pm::xmp
