// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of camera-profile reading: stamps and the stamp-keyed caches, look presets written with
// Python's zlib, base-85 big tables, LookTable and RGB table blobs, and curve points.
#include "editor/camera_profile_data.h"

#include "foundation/input_file.h"
#include "foundation/log.h"
#include "tests/editor/camera_profile_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <filesystem>

namespace pm::editor {
namespace {

using test::CameraProfileTest;
using test::Preset;

// Shared by the hook and OpenCounter. OpenCounter zeroes it, so a test reads just the opens made
// since its own counter was built.
std::atomic<int> opens{0};
// Tallies the Open step and ignores the others. It returns 0 for each step, with which reading
// goes on as usual: the cache test below still loads its profile while this hook is installed.
int countOpens(pm::InputFileStep step, const std::string&, size_t*) {
  if (step == pm::InputFileStep::Open) ++opens;
  return 0;
}

// Keep one alive for as long as opens are to be counted. The hook and the count are both global,
// so two counters alive at once would disturb each other.
struct OpenCounter {
  OpenCounter() {
    opens = 0;
    pm::setInputFileFaultHook(countOpens);
  }
  // ASSERT macros return from the test body at the first failure. Taking the hook off in the
  // destructor covers that way out too, so it does not stay installed for later tests.
  ~OpenCounter() { pm::setInputFileFaultHook(nullptr); }
};

// Sets access and write time to a whole second, without changing the bytes or the size. The ASSERT
// inside returns from this helper alone, so the calling test runs on after a failure here.
void setMtime(const std::string& path, int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(CameraProfileTest, StampNamesPathSizeAndNanoseconds) {
  const std::string p = file("a.dcp");
  ASSERT_TRUE(pm::test::writeFile(p, "12345"));
  struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  // The size is that of "12345", 5 bytes. Seconds and nanoseconds are joined into one number:
  // 1700000000 × 1000000000 + 123456789.
  EXPECT_EQ(JWFileStamp(p), p + "|5|1700000000123456789");
  // A link is stamped by what it points to, under its own name.
  const std::string link = file("link.dcp");
  // A link's own size would be the length of its target's path and its own write time the present
  // moment, so finding 5 and the fixed time again shows that the target was examined.
  std::filesystem::create_symlink(p, link);
  EXPECT_EQ(JWFileStamp(link), link + "|5|1700000000123456789");
  EXPECT_EQ(JWFileStamp(file("missing.dcp")), "");
  EXPECT_EQ(JWFileStamp(""), "");
}

// A file is read once per stamp, a failure included; a changed file is read again.
TEST_F(CameraProfileTest, ProfileCacheFollowsTheStamp) {
  const std::string good = file("good.dcp"), bad = file("bad.dcp");
  pm::test::dcp::Profile p;
  p.profileName = "First";
  ASSERT_TRUE(test::writeDcp(good, p));
  ASSERT_TRUE(pm::test::writeFile(bad, "not a profile at all"));
  // Built once both files are in place, just before the first load, so that the totals below can
  // be traced load by load.
  OpenCounter counter;
  const JWCameraProfileRef first = JWCameraProfileLoad(good);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name, "First");
  // Compares the handles, not the contents: the second load must give the very same record. The
  // check after setMtime relies on this too, since there the bytes are equal and the records still
  // have to differ.
  EXPECT_EQ(JWCameraProfileLoad(good), first);
  EXPECT_EQ(JWCameraProfileLoad(bad), nullptr);
  EXPECT_EQ(JWCameraProfileLoad(bad), nullptr);
  // Four loads, two opens. The second try at the bad file is answered from its remembered failure,
  // which is also why the cache count is 2 and not 1.
  EXPECT_EQ(opens.load(), 2) << "each file is opened once while its stamp holds";
  EXPECT_EQ(JWCameraProfileCacheCount(), 2u);

  // Rewritten with another name (a new size) and touched: parsed again.
  p.profileName = "Second profile";
  // The longer name changes the size part of the stamp, so the reload does not depend on the file
  // clock having moved on between the two writes.
  ASSERT_TRUE(test::writeDcp(good, p));
  const JWCameraProfileRef second = JWCameraProfileLoad(good);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->name, "Second profile");
  EXPECT_EQ(first->name, "First") << "a holder keeps the old record";
  // The same bytes with only a new write time are read again too.
  setMtime(good, 1600000000);
  EXPECT_NE(JWCameraProfileLoad(good), second);
  // One open each for the first good file, the bad file, the rewritten file and the file with the
  // new write time.
  EXPECT_EQ(opens.load(), 4);

  // An empty file fails and is remembered; a missing one is never cached.
  const std::string empty = file("empty.dcp");
  ASSERT_TRUE(pm::test::writeFile(empty, ""));
  EXPECT_EQ(JWCameraProfileLoad(empty), nullptr);
  // Taken after the empty file has been loaded, so that the comparison below measures the missing
  // path alone.
  const size_t before = JWCameraProfileCacheCount();
  EXPECT_EQ(JWCameraProfileLoad(file("missing.dcp")), nullptr);
  EXPECT_EQ(JWCameraProfileCacheCount(), before);
}

// A profile file that cannot be used says why: in the log once per version, and to the user who
// chose it.
TEST_F(CameraProfileTest, AProfileThatCannotBeUsedSaysWhy) {
  pm::test::dcp::Profile p;
  p.profileName = "Whole";
  const std::string whole = file("whole.dcp");
  ASSERT_TRUE(test::writeDcp(whole, p));
  const std::string bytes = pm::test::readFile(whole);
  const std::string truncated = file("truncated.dcp");
  // Half of a valid file: it starts as a profile should and then ends early, which takes the
  // parser further than the plain text of the next case does.
  ASSERT_TRUE(pm::test::writeFile(truncated, bytes.substr(0, bytes.size() / 2)));
  const std::string text = file("text.dcp");
  ASSERT_TRUE(pm::test::writeFile(text, "not a profile at all"));
  const std::string fifo = file("pipe.dcp");
  // Opening a pipe for reading normally waits for a writer, and there is none here. A reader that
  // did not tell it from a regular file could hang the test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string empty = file("nothing.dcp");
  ASSERT_TRUE(pm::test::writeFile(empty, ""));
  const struct {
    std::string path;
    // An empty reason means that any refusal text will do, as long as there is one. The two filled
    // reasons must match word for word.
    std::string reason;
  } cases[] = {
      {truncated, ""}, // the parser's own reason, whatever it is
      {text, ""},
      {fifo, "it cannot be read (not a regular file)"},
      {empty, "it cannot be read (the file is empty)"},
  };
  for (const auto& c : cases) {
    const std::string refusal = JWCameraProfileRefusal(c.path);
    EXPECT_FALSE(refusal.empty()) << c.path;
    if (!c.reason.empty()) EXPECT_EQ(refusal, c.reason);
    // Loaded twice on purpose: the repeat must not write the log line again.
    EXPECT_EQ(JWCameraProfileLoad(c.path), nullptr);
    EXPECT_EQ(JWCameraProfileLoad(c.path), nullptr);
    const std::string log = pm::test::readFile(pm::log::filePath());
    // Built from the text that was returned, so the test also holds the log and the message for
    // the user to the same wording. The path in the line keeps the cases apart in the shared log.
    const std::string line = "camera profile " + c.path + " not used: " + refusal;
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    // Searches on from one character past the first hit, so any second copy of the line would be
    // found.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "said once";
  }
  // An empty string is the answer for a usable file, so callers can test for emptiness to tell the
  // two outcomes apart.
  EXPECT_EQ(JWCameraProfileRefusal(whole), "");
}

// The cache holds up to 65 entries. One more does not push out the oldest: everything is dropped
// and the newcomer is stored alone, so the count goes from 65 to 1. The exact numbers need a cache
// that is empty when the test starts.
TEST_F(CameraProfileTest, SixtySixthFileEmptiesTheCache) {
  for (int i = 0; i < 65; ++i) {
    const std::string p = file("f" + std::to_string(i) + ".dcp");
    // One byte is no profile, so each load fails, yet each failure takes up an entry. The count
    // depends on distinct paths, not on successful parses.
    ASSERT_TRUE(pm::test::writeFile(p, "x"));
    JWCameraProfileLoad(p);
  }
  EXPECT_EQ(JWCameraProfileCacheCount(), 65u);
  ASSERT_TRUE(pm::test::writeFile(file("last.dcp"), "x"));
  JWCameraProfileLoad(file("last.dcp"));
  EXPECT_EQ(JWCameraProfileCacheCount(), 1u);

  // The look cache keeps the same rule, on its own.
  for (int i = 0; i < 66; ++i) {
    const std::string p = file("l" + std::to_string(i) + ".xmp");
    ASSERT_TRUE(pm::test::writeFile(p, "x"));
    JWCameraProfileLookDataLoad(p);
  }
  EXPECT_EQ(JWCameraProfileLookCacheCount(), 1u);
  EXPECT_EQ(JWCameraProfileCacheCount(), 1u);
}

// Look presets written by the Python writer, one case per rule of the parser.
TEST_F(CameraProfileTest, LookPresetCases) {
  const std::vector<std::string> master = {"0, 0", "128, 100", "255, 255"};
  struct Case {
    const char* what;
    Preset preset;
    bool loads;
    bool grayscale;
    // Counts floats, not points: each point gives an x and a y, so the three points of the master
    // curve make 6. It is not looked at when the preset is expected not to load.
    size_t masterPoints;
  };
  Preset redOnly;
  redOnly.lists["ToneCurvePV2012Red"] = master;
  // Starts as a copy of the red-only preset. A curve for a single channel does not make a look
  // load, while the same red curve is kept once a master curve stands beside it.
  Preset redAndMaster = redOnly;
  redAndMaster.lists["ToneCurvePV2012"] = master;
  redAndMaster.lists["ToneCurvePV2012Green"] = {"0,0", "255,200"};
  redAndMaster.lists["ToneCurvePV2012Blue"] = {"0,10", "255,255"};
  auto gray = [](const char* v) {
    Preset p;
    p.attrs["ConvertToGrayscale"] = v;
    return p;
  };
  // Differs from the accepted "True" case in its type alone, so the type must be what refuses it.
  Preset notLook = gray("True");
  notLook.attrs["PresetType"] = "Normal";
  Preset table;
  table.attrs["LookTable"] = "AB12";
  table.tables["AB12"] = test::lookTableBlob(2, 2, 1);
  // Keeps the LookTable attribute but drops the data it names. An id that leads nowhere does not
  // count as a table, and nothing else here would make the look apply.
  Preset missingTable = table;
  missingTable.tables.clear();
  const Case cases[] = {
      {"only a red curve", redOnly, false, false, 0},
      {"red and a master curve", redAndMaster, true, false, 6},
      {"TRUE is not grey", gray("TRUE"), false, false, 0},
      {"True is grey", gray("True"), true, true, 0},
      {"true is grey", gray("true"), true, true, 0},
      {"not of type Look", notLook, false, false, 0},
      {"a LookTable", table, true, false, 0},
      {"a LookTable id without its table", missingTable, false, false, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string p = file("look" + std::to_string(n++) + ".xmp");
    ASSERT_TRUE(test::writePreset(p, c.preset));
    const JWCameraProfileLookDataRef look = JWCameraProfileLookDataLoad(p);
    // Stops the test on a mismatch. Past this line a null look is an expected refusal, and the
    // remaining checks are skipped for it.
    ASSERT_EQ(look != nullptr, c.loads);
    if (!look) continue;
    EXPECT_EQ(look->grayscale, c.grayscale);
    EXPECT_EQ(look->curves[0].size(), c.masterPoints);
    // The key is the file's stamp, so a look read from a changed file gets a different key.
    EXPECT_EQ(look->key, JWFileStamp(p));
  }
  // All four curves are kept once the master makes the look apply.
  const std::string p = file("curves.xmp");
  ASSERT_TRUE(test::writePreset(p, redAndMaster));
  const JWCameraProfileLookDataRef look = JWCameraProfileLookDataLoad(p);
  ASSERT_NE(look, nullptr);
  // Index 0 is the master curve, followed by red, green and blue. Coordinates are divided by 255,
  // so green's "255,200" becomes 1 and 200/255.
  EXPECT_EQ(look->curves[1].size(), 6u);
  EXPECT_EQ(look->curves[2], (std::vector<float>{0, 0, 1, 200 / 255.0f}));
  EXPECT_EQ(look->curves[3], (std::vector<float>{0, 10 / 255.0f, 1, 1}));
}

// A preset packet: the attributes on the photo's Description and the body inside it, with the
// develop-settings namespace bound to `prefix` (the attributes and body spell it themselves).
std::string presetPacket(const std::string& attributes, const std::string& body,
                         const std::string& prefix = "crs") {
  // Both arguments go in unescaped, so a test can pass broken markup on purpose, such as an
  // unclosed quote or a missing end tag.
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:" +
         prefix + "=\"http://ns.adobe.com/camera-raw-settings/1.0/\" " + attributes + ">" + body +
         "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

std::vector<std::string> items(const std::string& packet, std::string_view name) {
  return JWXMPCrsItems(pm::xmp::scanXmpText(packet), name);
}

std::string value(const std::string& packet, std::string_view name) {
  return JWXMPCrsValue(pm::xmp::scanXmpText(packet), name);
}

TEST(CameraProfileText, PropertyValuesAndItems) {
  // Name as an rdf:Alt of two items, decoded: the first; an empty first item gives an empty name.
  const std::string alt = R"(<crs:Name><rdf:Alt><rdf:li xml:lang="x-default">Warm &amp; Soft</rdf:li>)"
                          R"(<rdf:li xml:lang="de">Warm</rdf:li></rdf:Alt></crs:Name>)";
  // The items come back in file order with entities decoded, so "&amp;" arrives as a plain
  // ampersand.
  EXPECT_EQ(items(presetPacket("", alt), "Name"), (std::vector<std::string>{"Warm & Soft", "Warm"}));
  // A self-closing item counts as an empty string and keeps its place. Were it skipped, "B" would
  // move up and be taken for the first name.
  EXPECT_EQ(
      items(presetPacket("", "<crs:Name><rdf:Alt><rdf:li/><rdf:li>B</rdf:li></rdf:Alt></crs:Name>"), "Name"),
      (std::vector<std::string>{"", "B"}));
  EXPECT_TRUE(items(presetPacket("", "<crs:Name><rdf:li>A</rdf:li>"), "Name").empty()) << "no closing tag";
  // An item running past the closing tag ends the list.
  EXPECT_EQ(items(presetPacket("", "<crs:N><rdf:li>A</rdf:li><rdf:li>B</crs:N></rdf:li>"), "N"),
            (std::vector<std::string>{"A"}));
  JWCameraProfileLookData look;
  // An empty name is no reason to refuse a look: the grey setting is enough for it to load.
  EXPECT_TRUE(
      JWCameraProfileLookDataParse(presetPacket(R"(crs:PresetType="Look" crs:ConvertToGrayscale="True")",
                                                "<crs:Name><rdf:Alt><rdf:li/></rdf:Alt></crs:Name>"),
                                   look));
  EXPECT_EQ(look.name, "");

  // The value may stand in an attribute or in an element, and its inner spaces are kept. Names are
  // compared whole, so CameraProfileX does not answer for CameraProfile. Absent and unreadable
  // values both give an empty string.
  struct Case {
    std::string attributes, body;
    const char* value;
  } cases[] = {
      {R"(crs:CameraProfile="Vorsk Flat")", "", "Vorsk Flat"},
      {R"(crs:CameraProfile="Vorsk &amp; Flat")", "", "Vorsk & Flat"},
      {"", R"(<crs:CameraProfile>  Inner  </crs:CameraProfile>)", "  Inner  "},
      // A tag cut short ends the scan: nothing behind it is read.
      {R"(crs:CameraProfile="open)", R"(<crs:CameraProfile>E</crs:CameraProfile>)", ""},
      {"", R"(<crs:CameraProfile>no end)", ""},
      {R"(crs:CameraProfileX="no" crs:CameraProfile="yes")", "", "yes"},
      // A look's own settings inside a structure are not the preset's.
      {"", R"(<crs:Look><rdf:Description crs:CameraProfile="inner"/></crs:Look>)", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(value(presetPacket(c.attributes, c.body), "CameraProfile"), c.value) << c.attributes << c.body;
}

TEST(CameraProfileText, ReadsTheNamespaceWhateverPrefixTheFileDeclares) {
  // The develop-settings namespace bound to "cr2", and "crs" bound to another namespace.
  const std::string packet =
      presetPacket(R"(xmlns:crs="http://example.com/other/" crs:PresetType="Normal" cr2:PresetType="Look" )"
                   R"(cr2:ConvertToGrayscale="True" crs:CameraProfile="Wrong" cr2:CameraProfile="Right")",
                   R"(<cr2:Name><rdf:Alt><rdf:li>Second Prefix</rdf:li></rdf:Alt></cr2:Name>)"
                   R"(<cr2:ToneCurvePV2012><rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>255, 200</rdf:li></rdf:Seq>)"
                   R"(</cr2:ToneCurvePV2012>)",
                   "cr2");
  JWCameraProfileLookData look;
  // The "crs" attributes are decoys. Going by the prefix would find the type "Normal", which
  // refuses the preset, so the parse succeeds only if the prefix is resolved to its namespace.
  ASSERT_TRUE(JWCameraProfileLookDataParse(packet, look));
  EXPECT_EQ(look.name, "Second Prefix");
  EXPECT_EQ(look.cameraProfile, "Right");
  EXPECT_TRUE(look.grayscale);
  EXPECT_EQ(look.curves[0], (std::vector<float>{0, 0, 1, 200 / 255.0f}));
}

TEST_F(CameraProfileTest, BigTablesDecodeAsPythonWroteThem) {
  // 3 × 2 × 2 divisions make 12 entries of three floats, hence the 36 values expected below. The
  // last argument is encoding 1, which counts as sRGB here because there are two value divisions.
  const std::vector<uint8_t> blob = test::lookTableBlob(3, 2, 2, 7.5f, 1);
  struct Case {
    const char* what;
    int wrap;
    bool trailing;
    const char* prefix = "crs";
  } cases[] = {{"plain", 0, false},
               {"line breaks", 7, false},
               {"one extra digit", 0, true},
               {"both", 3, true},
               {"another prefix for the namespace", 0, false, "cr2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Preset p;
    p.attrs["LookTable"] = "T";
    p.tables["T"] = blob;
    p.wrap = c.wrap;
    p.trailingDigit = c.trailing;
    p.prefix = c.prefix;
    const std::string path =
        file(std::string("big-") + std::to_string(c.wrap) + (c.trailing ? "t" : "") + c.prefix + ".xmp");
    ASSERT_TRUE(test::writePreset(path, p));
    const std::string text = pm::test::readFile(path);
    // Decodes the text directly before going through the loader, so a failure shows whether the
    // decoding or the table parsing is at fault.
    EXPECT_EQ(JWXMPBigTableDecode(value(text, "Table_T")), blob);
    const JWCameraProfileLookDataRef look = JWCameraProfileLookDataLoad(path);
    ASSERT_NE(look, nullptr);
    ASSERT_TRUE(look->lookTable.valid);
    EXPECT_EQ(look->lookTable.hueDivisions, 3u);
    EXPECT_EQ(look->lookTable.saturationDivisions, 2u);
    EXPECT_EQ(look->lookTable.valueDivisions, 2u);
    EXPECT_TRUE(look->lookTable.srgbEncoded);
    ASSERT_EQ(look->lookTable.values.size(), 36u);
    EXPECT_EQ(look->lookTable.values[0], 7.5f);
  }
  // Base-85 by hand: "00000" is four zero bytes, a lone digit gives nothing, "z" + "0" one byte.
  EXPECT_EQ(JWBase85Decode("00000"), (std::vector<uint8_t>{0, 0, 0, 0}));
  // White space is skipped, even inside a group: the five zeros still form one group of four
  // bytes, and the 7 left over is a lone digit.
  EXPECT_EQ(JWBase85Decode("0000 0\n7"), (std::vector<uint8_t>{0, 0, 0, 0}));
  // The first digit is the least significant: 1 + 0 × 85 = 1. Read the other way round, the byte
  // would be 85.
  EXPECT_EQ(JWBase85Decode("10"), (std::vector<uint8_t>{1}));
  // Five top digits exceed 32 bits; the low 32 count.
  EXPECT_EQ(JWBase85Decode("#####").size(), 4u);
  // Too short, a zero or huge length prefix, and no inflater give nothing.
  EXPECT_TRUE(JWXMPBigTableDecode("").empty());
  EXPECT_TRUE(JWXMPBigTableDecode("0000000000").empty()); // 8 bytes, length 0
  // Hands the current image decoder back in, so that the inflater alone is removed. This has to
  // follow the loop above, which needs the inflater to decode the same table.
  mgraw::setCompressionHooks(nullptr, mgraw::CodecHooks::encodedImageDecoder());
  Preset p;
  p.attrs["LookTable"] = "T";
  p.tables["T"] = blob;
  ASSERT_TRUE(test::writePreset(file("noinflate.xmp"), p));
  EXPECT_TRUE(JWXMPBigTableDecode(value(pm::test::readFile(file("noinflate.xmp")), "Table_T")).empty());
}

TEST(CameraProfileBlobs, LookTableRules) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool valid;
  };
  std::vector<uint8_t> truncated = test::lookTableBlob(2, 2, 1);
  // Takes off a single byte, so the last float is incomplete while the header still promises all
  // entries.
  truncated.resize(truncated.size() - 1);
  std::vector<uint8_t> huge;
  // Five 32-bit words and no entries behind them. The divisions multiply to 1024 × 1024 × 2 =
  // 2097152, twice the limit, so the size has to be judged from the header.
  for (uint32_t v : {0u, 1u, 1024u, 1024u, 2u}) test::put32(huge, v);
  const Case cases[] = {
      {"a 2 × 2 × 1 table", test::lookTableBlob(2, 2, 1), true},
      {"kind 1", test::lookTableBlob(2, 2, 1, 10, -1, 1), false},
      {"one saturation division", test::lookTableBlob(2, 1, 1), false},
      {"no hue divisions", test::lookTableBlob(0, 2, 1), false},
      {"an entry short", truncated, false},
      {"more than 1048576 entries, refused before reading", huge, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(JWLookTableFromBytes(c.bytes).valid, c.valid) << c.what;
  // Encoding 1 is sRGB only with more than one value division.
  EXPECT_FALSE(JWLookTableFromBytes(test::lookTableBlob(2, 2, 1, 0, 1)).srgbEncoded);
  EXPECT_TRUE(JWLookTableFromBytes(test::lookTableBlob(2, 2, 2, 0, 1)).srgbEncoded);
}

TEST(CameraProfileBlobs, RgbTableRules) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
  };
  std::vector<uint8_t> shortSamples = test::rgbTableBlob(3);
  // The header takes 16 bytes, and 3 × 3 × 3 = 27 samples of three 16-bit numbers take 162. The
  // samples would end at byte 178, and the blob is cut to 177.
  shortSamples.resize(16 + 27 * 6 - 1);
  const Case cases[] = {
      {"N = 32", test::rgbTableBlob(32), true},
      {"N = 33", test::rgbTableBlob(33), false},
      {"N = 1", test::rgbTableBlob(1), false},
      {"primaries 4", test::rgbTableBlob(3, 4), true},
      {"primaries 5", test::rgbTableBlob(3, 5), false},
      {"gamma 5", test::rgbTableBlob(3, 0, 5), false},
      {"no gamma", test::rgbTableBlob(3, 0, 0, false), false},
      {"a sample short", shortSamples, false},
  };
  for (const Case& c : cases) {
    JWCameraProfileLookData look;
    EXPECT_EQ(JWRGBTableFromBytes(c.bytes, look), c.ok) << c.what;
    // Each case starts with a fresh look whose division count is 0, so a nonzero count after a
    // refusal would mean the table had been half stored.
    EXPECT_EQ(look.rgbDivisions != 0, c.ok) << c.what << ": a refused table leaves the look alone";
  }
  // N = 3, zero deltas: the identity grid, (2, 0, 0) holds (1, 0, 0).
  JWCameraProfileLookData three;
  ASSERT_TRUE(JWRGBTableFromBytes(test::rgbTableBlob(3, 2, 3), three));
  // Red is the slowest index and blue the fastest, with three floats per entry: (2, 0, 0) starts
  // at ((2 × 3 + 0) × 3 + 0) × 3 = 54.
  const size_t at3 = ((2 * 3 + 0) * 3 + 0) * 3;
  EXPECT_EQ(std::vector<float>(three.rgbValues.begin() + long(at3), three.rgbValues.begin() + long(at3) + 3),
            (std::vector<float>{1, 0, 0}));
  EXPECT_FLOAT_EQ(three.rgbValues[((1 * 3 + 2) * 3 + 1) * 3 + 1], 1.0f) << "green of (1, 2, 1)";
  // The middle step is rounded up: (65535 + 1) / 2 = 32768. The tolerance is far below one step of
  // 1/65535, about 0.000015, so 32767 would fail.
  EXPECT_NEAR(three.rgbValues[((1 * 3 + 2) * 3 + 1) * 3 + 0], 32768 / 65535.0, 1e-7) << "red of (1, 2, 1)";
  EXPECT_EQ(three.rgbPrimaries, 2);
  EXPECT_EQ(three.rgbGamma, 3);
  // N = 2: base(1) is 65536, which wraps to 0; base(0) is (0 + 1) / 1, one step above 0.
  JWCameraProfileLookData two;
  ASSERT_TRUE(JWRGBTableFromBytes(test::rgbTableBlob(2), two));
  // Entry (1, 0, 0) starts at 12. Its red is the wrapped base(1), which is 0, while green and blue
  // both come from base(0), which is 1.
  const size_t at2 = ((1 * 2 + 0) * 2 + 0) * 3;
  EXPECT_EQ(std::vector<float>(two.rgbValues.begin() + long(at2), two.rgbValues.begin() + long(at2) + 3),
            (std::vector<float>{0, 1 / 65535.0f, 1 / 65535.0f}));
  // Deltas are added modulo 65536: 1 on red of (0, 0, 0).
  std::vector<uint8_t> delta = test::rgbTableBlob(3);
  // Byte 16 is the first after the header, the low byte of the first red delta. The samples are
  // little-endian: in the other byte order this would add 256 instead of 1.
  delta[16] = 1;
  JWCameraProfileLookData d;
  ASSERT_TRUE(JWRGBTableFromBytes(delta, d));
  EXPECT_FLOAT_EQ(d.rgbValues[0], 1 / 65535.0f);
}

// Spaces around the numbers and fractions are accepted. One bad item empties the whole list: "0,
// 0" followed by "128;64" gives no points, not the one good point.
TEST(CameraProfileText, CurvePoints) {
  struct Case {
    std::vector<std::string> items;
    std::vector<float> points;
  } cases[] = {
      {{"128,64"}, {128 / 255.0f, 64 / 255.0f}},
      {{"0 , 0", " 255 ,255 "}, {0, 0, 1, 1}},
      {{"0, 0", "128;64"}, {}},
      {{"12.5, 3"}, {12.5f / 255, 3 / 255.0f}},
      {{"x, 3"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JWCurvePointsParse(c.items), c.points) << ::testing::PrintToString(c.items);
  const std::vector<float> p = JWCurvePointsParse({"128,64"});
  // Literal decimals check the scale apart from the divisions written in the table above: 128/255
  // is 0.50196, whereas dividing by 256 would give exactly 0.5.
  EXPECT_NEAR(p[0], 0.50196, 1e-5);
  EXPECT_NEAR(p[1], 0.25098, 1e-5);
}

// Has neither a curve nor a grey setting nor a LookTable, so the RGB table alone must be enough to
// make the look load.
TEST_F(CameraProfileTest, RgbTableAndAmountInAPreset) {
  Preset p;
  p.attrs["RGBTable"] = "C0";
  // The leading number is taken and the letters after it are ignored, giving 0.75 rather than a
  // refused preset.
  p.attrs["RGBTableAmount"] = "0.75abc";
  p.tables["C0"] = test::rgbTableBlob(4, 1, 2);
  p.lists["Name"] = {"Cube look"};
  p.attrs["CameraProfile"] = "Vorsk Flat";
  ASSERT_TRUE(test::writePreset(file("cube.xmp"), p));
  const JWCameraProfileLookDataRef look = JWCameraProfileLookDataLoad(file("cube.xmp"));
  ASSERT_NE(look, nullptr);
  EXPECT_EQ(look->rgbDivisions, 4u);
  // 4 × 4 × 4 grid entries with three channels each, 192 floats.
  EXPECT_EQ(look->rgbValues.size(), 4u * 4 * 4 * 3);
  EXPECT_EQ(look->rgbPrimaries, 1);
  EXPECT_EQ(look->rgbGamma, 2);
  EXPECT_FLOAT_EQ(look->rgbAmount, 0.75f);
  EXPECT_EQ(look->name, "Cube look");
  EXPECT_EQ(look->cameraProfile, "Vorsk Flat");
}

} // namespace
} // namespace pm::editor
