// SPDX-License-Identifier: GPL-3.0-or-later
// The update feed: the tolerant scan, its entities, versions, the item choice on this system,
// and the shared texts (sizes, file names of URLs, architecture names).
#include "win/updater/appcast.h"
#include "win/updater/xml_scan.h"

#include <gtest/gtest.h>

namespace {

using vxupdate::AppcastItem;

// Two oddities must not count as items: `<items>`, which only shares a prefix with `<item>`, and
// the last item, which never closes. The parse still succeeds and yields two entries, so index 0
// is the CDATA title and index 1 the Linux one.
TEST(AppcastScan, ItemsFieldsAndTolerance) {
  const std::string feed =
      "<rss><channel><items>not an item</items><item/>"
      "<item>\n <title><![CDATA[ Fish &amp; Chips ]]></title>"
      "<sparkle:version>6</sparkle:version>"
      "<enclosure url=\"https://u.example/p-27.1.zip?x=1&amp;y=2\" sparkle:version=\"9\" "
      "sparkle:shortVersionString='27.1' length=\"1234\" type=\"application/zip\" "
      "sparkle:edSignature=\"c2ln\"/></item>"
      "<item><title>A &amp; B &#38; C &#233; &abcdefgh; &#x41;</title>"
      "<enclosure url=\"u2\" sparkle:os=\"Linux\" sparkle:arch=\"aarch64\"></enclosure>"
      "<sparkle:edSignature> ZWxlbQ== </sparkle:edSignature><sparkle:versionX>7</sparkle:versionX></item>"
      "<item><title>unclosed";
  std::vector<AppcastItem> items;
  ASSERT_TRUE(vxupdate::appcast_parse(feed, items));
  ASSERT_EQ(2u, items.size());
  EXPECT_EQ("Fish &amp; Chips", items[0].title); // CDATA stays raw
  EXPECT_EQ("6", items[0].version);              // the element wins over the attribute
  EXPECT_EQ("27.1", items[0].shortVersionString);
  EXPECT_EQ("https://u.example/p-27.1.zip?x=1&y=2", items[0].url);
  EXPECT_EQ(1234u, items[0].length);
  EXPECT_EQ("c2ln", items[0].edSignature);
  // Numeric references decode only within ASCII: &#38; gives & and &#x41; gives A, while &#233; is
  // above 127 and stays as written. An unknown name such as &abcdefgh; also stays, so no text is
  // lost.
  EXPECT_EQ("A & B & C &#233; &abcdefgh; A", items[1].title);
  EXPECT_EQ("", items[1].version); // sparkle:versionX is another element
  EXPECT_EQ("Linux", items[1].os);
  EXPECT_EQ("aarch64", items[1].arch);
  EXPECT_EQ("ZWxlbQ==", items[1].edSignature); // the element after the enclosure's empty attribute
  EXPECT_EQ(0u, items[1].length);

  // The vector still holds the two items of the first parse. A feed whose only item never closes
  // must return false and also empty the vector, so a caller cannot pick from an earlier result.
  EXPECT_FALSE(vxupdate::appcast_parse("<rss><item><title>x</title></rss>", items));
  EXPECT_TRUE(items.empty());
}

TEST(AppcastScan, ElementsAttributesAndEntitiesTable) {
  struct Case {
    const char* body;
    const char* name;
    const char* text;
  } elements[] = {
      {"<a>x</a>", "a", "x"},
      {"<a/>", "a", ""},
      {"<a x='1'>  y \n</a>", "a", "y"},
      {"<ab>no</ab><a>yes</a>", "a", "yes"},
      {"<a>unclosed", "a", ""},
      {"<a>p<![CDATA[ raw &amp; ]]>q</a>", "a", "raw &amp;"},
      {"<a><![CDATA[open</a>", "a", "open"},
  };
  // Text comes back trimmed, and the tag name must match whole, so `<ab>` is passed over for
  // `<a>`. A CDATA section replaces the text around it: p and q are dropped and its entities stay
  // raw. Without its terminator the section ends at the closing tag.
  for (const Case& c : elements) EXPECT_EQ(c.text, vxupdate::xml_text(c.body, c.name)) << c.body;
  struct Attr {
    const char* tag;
    const char* name;
    const char* value;
  } attrs[] = {
      {"<e url=\"a\"", "url", "a"},
      {"<e url = 'b'", "url", "b"},
      {"<e xurl=\"a\" url=\"c\"", "url", "c"},
      {"<e url=\"open", "url", ""},
      {"<e url=x", "url", ""},
      {"<e length=\"1\"/>", "url", ""},
      {"<e url=\"&lt;&#60;&#128;\"", "url", "<<&#128;"},
  };
  // A value needs quotes of either kind and a closing quote; otherwise the result is empty, just
  // as for an absent attribute. The name must match whole, so xurl is not taken for url. Entities
  // in the value are decoded by the same ASCII limit.
  for (const Attr& a : attrs) EXPECT_EQ(a.value, vxupdate::xml_attr(a.tag, a.name)) << a.tag;
  struct Entity {
    const char* in;
    const char* out;
  } entities[] = {
      {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#0;&#300;", "&#0;&#300;"},
      {"&abcdefg;", "&abcdefg;"},
      {"& no end", "& no end"},
      {"&;", "&;"},
      {"&#x7f;", "\x7f"},
  };
  // The limits of numeric references: 0x7f still decodes to one byte, while 0 and 300 are left as
  // written. Malformed input such as "&;" or a bare "&" passes through unchanged.
  for (const Entity& e : entities) EXPECT_EQ(e.out, vxupdate::xml_entities(e.in)) << e.in;
  EXPECT_EQ("a&b", vxupdate::xml_unescape("a&amp;b"));
}

// Numbers compare by value, so 1.10 is above 1.9 and 01 equals 1. Letters sort below a number or
// an end: 27.0b1 comes before 27.0. Missing trailing zeros make no difference, and neither does
// the dash in 1.2-rc3.
TEST(AppcastVersions, CompareTable) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"27.1", "27.0", 1}, {"27.0b1", "27.0", -1},   {"27.0.0", "27.0", 0},
      {"1.10", "1.9", 1},  {"1.0a", "1.0b", -1},     {"1.a", "1.1", -1},
      {"01", "1", 0},      {"27.0.1", "27.0", 1},    {"6", "5", 1},
      {"", "", 0},         {"1.2-rc3", "1.2rc3", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.order, vxupdate::version_compare(c.a, c.b)) << c.a << " vs " << c.b;
    // The swapped pair must give the exact negative, so the comparison has to return 1, 0 or -1
    // and not just a value of the right sign.
    EXPECT_EQ(-c.order, vxupdate::version_compare(c.b, c.a)) << c.b << " vs " << c.a;
  }
  // A change between digits and letters splits a part just as a dot does: 27.0b1 becomes 27, 0, b,
  // 1, which makes four.
  const auto parts = vxupdate::version_parts("27.0b1");
  ASSERT_EQ(4u, parts.size());
  EXPECT_EQ(27u, parts[0].number);
  EXPECT_EQ("b", parts[2].letters);
}

TEST(AppcastVersions, NewerThanTheRunningProgram) {
  struct Case {
    const char* version;
    const char* shortVersion;
    const char* build;
    bool newer;
  } cases[] = {
      {"6", "", "5", true},     {"6", "", "7", false},   {"27.1", "", "5", true},
      {"27.0", "", "5", false}, {"", "27.1", "5", true}, {"6", "26.0", "5", true}, // the build decides
      {"", "", "5", false},
  };
  for (const Case& c : cases) {
    AppcastItem item;
    item.version = c.version;
    item.shortVersionString = c.shortVersion;
    // The running program is version 27.0 with the build from the table. A plain item version is
    // compared with the build: 6 against 5. A dotted one without a short version is compared with
    // 27.0, which is why "27.0" is not newer although 27 exceeds build 5.
    EXPECT_EQ(c.newer, vxupdate::item_is_newer(item, std::string_view(c.build), std::string_view("27.0")))
        << c.version << "/" << c.shortVersion;
  }
  // The text shown to the user prefers the short version and falls back to the version while that
  // is empty; both are trimmed.
  AppcastItem item;
  item.version = " 6 ";
  EXPECT_EQ("6", vxupdate::version_display(item));
  item.shortVersionString = "27.0 ";
  EXPECT_EQ("27.0", vxupdate::version_display(item));
}

// The short version stays empty, so the choice between offers rests on the version alone, compared
// with build 5 in the test below.
AppcastItem feedOffer(const char* version, const char* os, const char* arch,
                      const char* url = "https://u/p.zip", const char* type = "application/zip") {
  AppcastItem item;
  item.version = version;
  item.os = os;
  item.arch = arch;
  item.url = url;
  item.type = type;
  return item;
}

TEST(AppcastChoice, PicksTheNewestItemForThisSystem) {
  struct Case {
    const char* what;
    std::vector<AppcastItem> items;
    const char* machine;
    int chosen; // index, -1 none
  } cases[] = {
      {"newest of two", {feedOffer("6", "linux", "x86_64"), feedOffer("7", "linux", "amd64")}, "x64", 1},
      {"equal: the first",
       {feedOffer("6", "linux", "x64"), feedOffer("6", "linux", "x64", "https://u/q.zip")},
       "x64",
       0},
      {"another os", {feedOffer("7", "windows", "x64"), feedOffer("6", "linux", "x64")}, "x64", 1},
      {"os given elsewhere only", {feedOffer("7", "", "x64"), feedOffer("6", "Linux", "x64")}, "x64", 1},
      {"no os anywhere", {feedOffer("7", "", "x64")}, "x64", 0},
      {"not newer", {feedOffer("5", "linux", "x64"), feedOffer("4", "linux", "x64")}, "x64", -1},
      {"no url", {feedOffer("7", "linux", "x64", "")}, "x64", -1},
      {"arm machine, x64 only: no fallback", {feedOffer("7", "linux", "x64")}, "arm64", -1},
      {"arm machine", {feedOffer("7", "linux", "x64"), feedOffer("6", "linux", "aarch64")}, "arm64", 1},
      {"no arch counts as x64", {feedOffer("7", "linux", "")}, "x64", 0},
      {"bundles are never offered", {feedOffer("7", "linux", "x64", "https://u/p-7.msixbundle")}, "x64", -1},
  };
  for (const Case& c : cases) {
    // An item without an os is passed over once another item in the feed names one: 7 without an
    // os loses to 6 for Linux, yet is chosen when it stands alone.
    const AppcastItem* best = vxupdate::appcast_pick(c.items, "5", "27.0", c.machine, false);
    if (c.chosen < 0)
      EXPECT_EQ(nullptr, best) << c.what;
    else
      EXPECT_EQ(&c.items[size_t(c.chosen)], best) << c.what;
  }
}

TEST(AppcastTexts, SizesUrlNamesAndArchitectures) {
  struct Size {
    uint64_t bytes;
    const char* text;
  } sizes[] = {{0, "0 KB"},          {511, "0 KB"},        {512, "1 KB"},         {1048575, "1024 KB"},
               {1048576, "1.0 MB"},  {15728640, "15 MB"},  {155189248, "148 MB"}, {10485760, "10 MB"},
               {10433331, "9.9 MB"}, {10480000, "10.0 MB"}};
  // The unit is chosen before rounding, so 1048575 bytes show as 1024 KB and not 1.0 MB. Below 10
  // MB one decimal is kept: 10480000 / 1048576 is 9.9945, shown as 10.0 MB, while exactly 10485760
  // shows as 10 MB.
  for (const Size& s : sizes) EXPECT_EQ(s.text, vxupdate::size_text(s.bytes)) << s.bytes;
  struct Url {
    const char* url;
    const char* name;
  } urls[] = {
      {"https://h/a/pkg-28.0.msixbundle?x=1#f", "pkg-28.0.msixbundle"},
      {"https://h/a/b/", "b"},
      {"https://host", "host"},
      {"", "update.zip"},
      {"https://h/a:b*c|d.zip", "a_b_c_d.zip"},
      {"https://h/?q", "h"},
  };
  // The name is the last non-empty segment once query and fragment are cut off, which is the host
  // when there is no path. The characters : * and | become underscores, and an empty URL gets a
  // fixed name.
  for (const Url& u : urls) EXPECT_EQ(u.name, vxupdate::url_file_name(u.url)) << u.url;
  AppcastItem bundle;
  bundle.url = "https://h/pkg-28.0.msixbundle?x";
  // Either sign is enough: the extension in the URL, even with a query behind it, or the type,
  // compared without regard to case or outer spaces.
  EXPECT_TRUE(vxupdate::item_is_bundle(bundle));
  AppcastItem typed;
  typed.url = "https://h/p.zip";
  typed.type = "  Application/MSIXBundle ";
  EXPECT_TRUE(vxupdate::item_is_bundle(typed));
  typed.type = "application/zip";
  EXPECT_FALSE(vxupdate::item_is_bundle(typed));
  struct Arch {
    const char* in;
    const char* out;
  } arches[] = {{"", "x64"},          {"AMD64", "x64"},     {"x86_64", "x64"}, {"x86-64", "x64"},
                {"aarch64", "arm64"}, {"arm64ec", "arm64"}, {"X86", "x86"},    {"riscv64", "riscv64"}};
  // An empty architecture counts as x64, and a name without an alias, such as riscv64, passes
  // through unchanged.
  for (const Arch& a : arches) EXPECT_EQ(a.out, vxupdate::arch_normalize(a.in)) << a.in;
  const std::string machine = vxupdate::machine_arch();
#if defined(__x86_64__)
  EXPECT_EQ("x64", machine);
#elif defined(__aarch64__)
  EXPECT_EQ("arm64", machine);
#endif
}

} // namespace
