// SPDX-License-Identifier: GPL-3.0-or-later
// The lens part of a develop: where the lens files are found, the lens facts of a photo (DNGs
// tagged by exiftool, and readers faked per field), their cache, and the correction a develop's
// lens settings give on the test's own lensfun files.
#include "develop/lens_of_develop.h"

#include "foundation/folders.h"
#include "foundation/log.h"
#include "raw/lens_database.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace lens_of_develop_test {
namespace {

namespace dv = pm::develop;
using pm::model::ImageMetadataRecord;

// Looked up with a plain substring search, so this must match the logged line character for
// character, Italian wording included.
constexpr const char* kNoLensFilesLine =
    "[JWLensExif] nessun lensfun-*.xml accanto all'eseguibile: le correzioni obiettivo restano spente "
    "(v. LensDB/README-lensfun.md)";
// The part of the unreadable-metadata line that names no photo, so a count of it covers whichever
// photo was logged.
constexpr const char* kUnreadableTail = ": no automatic lens profile for it";

// Counts the occurrences of a text in the whole log file. The file also holds lines from earlier
// tests, so callers take a count beforehand and compare the difference, unless the text can come
// from one test alone.
size_t countInLog(const std::string& text) {
  const std::string log = pm::test::readFile(pm::log::filePath());
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// Wraps camera and lens elements in the document element that lens files share, so a test writes
// just the body it cares about.
std::string lensXml(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<lensdatabase version=\"1\">\n" + body + "\n</lensdatabase>\n";
}

// A lens database of two lenses with one camera, distortion only (poly3 k1 by focal length).
const char* kDatabase = R"(
<camera><maker>Acme</maker><model>Acme One</model><mount>Acme M</mount><cropfactor>1</cropfactor></camera>
<lens><maker>Acme</maker><model>Acme 24-70mm f/4</model><mount>Acme M</mount><cropfactor>1</cropfactor>
  <calibration><distortion model="poly3" focal="24" k1="0.02"/><distortion model="poly3" focal="70" k1="0.07"/></calibration></lens>
<lens><maker>Other</maker><model>Other 50mm f/1.8</model><mount>Other M</mount><cropfactor>1</cropfactor>
  <calibration><distortion model="poly3" focal="50" k1="-0.05"/></calibration></lens>
)";

// The services, the chosen database and the lens-facts cache are process-wide, so each test
// installs its own services and then resets. Without the reset a test would see the folder
// decision and the cached photos of the one before it.
class LensOfDevelop : public ::testing::Test {
protected:
  // Also called from inside test bodies to start over: it makes a new, empty resource folder and
  // forgets the earlier database decision. Readers already stored in services_ stay there until
  // they are replaced.
  void SetUp() override {
    root_ = pm::test::makeTempDir("resources");
    // A local copy lets the lambda own its path instead of capturing this, so services installed
    // earlier keep their own folder when a later SetUp changes root_.
    const std::string root = root_;
    services_.resourceFolder = [root](std::string_view name) {
      // An empty name asks for the resource folder itself, without a trailing slash; the folder
      // test compares against exactly that form.
      return name.empty() ? root : root + "/" + std::string(name);
    };
    dv::setLensOfDevelopServices(services_);
    dv::JWLensOfDevelopResetForTest();
  }
  void TearDown() override {
    // Default services go back before the reset, so nothing of this fixture's folder or readers
    // stays installed for the next test.
    dv::setLensOfDevelopServices({});
    dv::JWLensOfDevelopResetForTest();
  }
  // Writes a file below the current resource folder, creating its parents first. The assertion
  // leaves this helper alone: a failed write marks the test as failed, but the calling test body
  // runs on.
  void put(const std::string& rel, const std::string& text) {
    const std::string path = root_ + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(pm::test::writeFile(path, text));
  }
  // Readers that answer from tables and count their calls.
  void fakeReaders(std::map<std::string, ImageMetadataRecord> props,
                   std::map<std::string, ImageMetadataRecord> meta) {
    // A new counter object on each call, so propsReads starts from zero again. Lambdas installed
    // earlier keep the old object alive through their own shared pointer.
    counts_ = std::make_shared<Counts>();
    auto counts = counts_;
    services_.readProperties = [props, counts](const std::string& path, ImageMetadataRecord& r,
                                               std::string* error) {
      std::lock_guard lock(counts->mutex);
      // Counted before the lookup, so a read that fails counts as well; that is how the cache test
      // sees that an unreadable photo is tried once.
      ++counts->props[path];
      const auto it = props.find(path);
      if (it == props.end()) {
        // The error pointer is optional for the caller, so it is tested before the text is
        // written.
        if (error) *error = "the file cannot be opened";
        return false;
      }
      r = it->second;
      return true;
    };
    services_.readImageMetadata = [meta,
                                   counts](const std::string& path) -> std::optional<ImageMetadataRecord> {
      std::lock_guard lock(counts->mutex);
      ++counts->meta[path];
      const auto it = meta.find(path);
      // A path missing from the table yields no record at all, which differs from a record with
      // empty fields.
      if (it == meta.end()) return std::nullopt;
      return it->second;
    };
    // Installs the readers without calling the reset. A test that changes tables midway therefore
    // asks for a path it has not used before, or calls SetUp first.
    dv::setLensOfDevelopServices(services_);
  }
  int propsReads(const std::string& path) {
    std::lock_guard lock(counts_->mutex);
    // A path that was never read is inserted with 0 by the map's subscript, so asking about it is
    // valid and gives 0.
    return counts_->props[path];
  }

  // Held by shared pointer because both the fixture and the installed lambdas use it; the mutex
  // covers the two maps, which readers may update from several threads.
  struct Counts {
    std::mutex mutex;
    std::map<std::string, int> props, meta;
  };
  std::string root_;
  dv::LensOfDevelopServices services_;
  // Never null, so propsReads also works in a test that has not called fakeReaders.
  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

TEST_F(LensOfDevelop, NeutralCorrectionCorrectsNothingAtFullAmounts) {
  const dv::JWLensCorrection n = dv::JWNeutralLensCorrection();
  EXPECT_FALSE(n.hasDistortion || n.hasTca || n.hasVignetting);
  // The amounts are 1 even though nothing is corrected: the has flags switch a correction on, the
  // amounts merely scale it. A neutral value is thus inactive at any amount.
  EXPECT_EQ(n.distortionAmount, 1.f);
  EXPECT_EQ(n.tcaAmount, 1.f);
  EXPECT_EQ(n.vignettingAmount, 1.f);
  EXPECT_EQ(n.tcaRed[0], 1.f);
  EXPECT_EQ(n.tcaBlue[0], 1.f);
  EXPECT_EQ(n.radiusScale, 1.f);
  EXPECT_FALSE(dv::JWLensCorrectionActive(n, 100, 100));
}

TEST_F(LensOfDevelop, SettingsFromTheRenderArguments) {
  dv::JWRawDevelopArgs args;
  args.slots.assign(101, 0.f);
  // Slots 16, 17 and 18 are percentages for distortion, vignetting and chromatic aberration, in
  // that order: 50 becomes 0.5, 100 becomes 1 and 150 becomes 1.5. The neighbours 15 and 19 hold 7
  // and 9, so an index off by one would give 0.07 or 0.09.
  args.slots[16] = 50, args.slots[17] = 100, args.slots[18] = 150, args.slots[15] = 7, args.slots[19] = 9;
  args.lensOn = 1;
  args.lensAuto = 0;
  args.lensName = "Acme 24-70mm f/4";
  const dv::JWLensSettings s = dv::JWLensSettingsFromArgs(args);
  EXPECT_TRUE(s.lensOn);
  EXPECT_FALSE(s.lensAuto);
  EXPECT_EQ(s.lensName, "Acme 24-70mm f/4");
  EXPECT_FLOAT_EQ(s.distortionScale, 0.5f);
  EXPECT_FLOAT_EQ(s.vignettingScale, 1.f);
  EXPECT_FLOAT_EQ(s.chromaticAberrationScale, 1.5f);
  // Default arguments must mean full strength and automatic choice with the corrections off, not a
  // scale of 0.
  const dv::JWLensSettings bare = dv::JWLensSettingsFromArgs(dv::JWRawDevelopArgs{});
  EXPECT_FALSE(bare.lensOn);
  EXPECT_TRUE(bare.lensAuto);
  EXPECT_EQ(bare.distortionScale, 1.f);
}

// Which folder the database comes from, and when there is none.
TEST_F(LensOfDevelop, FolderSearchStopsAtTheFirstFolderWithAnXmlFile) {
  struct Case {
    const char* name;
    std::vector<const char*> files; // relative to the resource folder
    bool ready;
    const char* folder; // the database folder, relative
  };
  // A database is found in LensDB, Resources/LensDB, ZovoVir/LensDB or the resource folder itself.
  // A file ending in .xml, in any case, ends the search, but it counts as a lens file only when
  // its name starts with lower-case "lensfun-". So LensDB/notes.xml ends the search with no
  // database although Resources/LensDB has a lens file, while LensDB/readme.txt lets the search go
  // on.
  const Case cases[] = {
      {"notes in LensDB hide Resources/LensDB",
       {"LensDB/notes.xml", "Resources/LensDB/lensfun-canon.xml"},
       false,
       ""},
      {"capital L is no lens file", {"LensDB/Lensfun-mil-nikon.xml"}, false, ""},
      {"lensfun-.xml is one", {"LensDB/lensfun-.xml"}, true, "LensDB"},
      {"second folder", {"LensDB/readme.txt", "Resources/LensDB/lensfun-a.xml"}, true, "Resources/LensDB"},
      {"third folder", {"ZovoVir/LensDB/lensfun-z.xml"}, true, "ZovoVir/LensDB"},
      {"resource folder itself", {"lensfun-root.xml", "other/lensfun-x.xml"}, true, ""},
      {"extension in capitals", {"LensDB/lensfun-b.XML"}, true, "LensDB"},
      {"nothing", {"LensDB/lensfun-a.txt"}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The decision is made once and kept, so each row needs a new folder and a reset; otherwise
    // every row would repeat the first row's answer.
    SetUp();
    // Every file gets the same valid lens content, notes and text files too, so the name alone
    // makes the difference between rows.
    for (const char* f : c.files) put(f, lensXml("<lens><model>L</model></lens>"));
    const size_t before = countInLog(kNoLensFilesLine);
    EXPECT_EQ(dv::JWLensDatabaseReady(), c.ready);
    // A search without a result writes the line once; a successful one writes nothing.
    EXPECT_EQ(countInLog(kNoLensFilesLine), before + (c.ready ? 0 : 1));
    if (c.ready) {
      JWLensDatabase& db = JWLensDBShared();
      // The shared database's folder and file list are read under its own mutex.
      std::lock_guard lock(db.mutex);
      // An empty relative folder stands for the resource folder itself, expected without a slash
      // at its end.
      const std::string folder = *c.folder ? root_ + "/" + c.folder : root_;
      EXPECT_EQ(db.folder, folder);
      ASSERT_EQ(db.files.size(), 1u);
      // The slash is part of the comparison, so a sibling folder whose name merely begins the same
      // way would not pass.
      EXPECT_EQ(db.files[0].substr(0, folder.size() + 1), folder + "/");
    }
    // Decided once: a lens file that appears later is not seen, and nothing is logged again.
    put("LensDB/lensfun-late.xml", lensXml("<lens><model>Late</model></lens>"));
    EXPECT_EQ(dv::JWLensDatabaseReady(), c.ready);
    EXPECT_EQ(countInLog(kNoLensFilesLine), before + (c.ready ? 0 : 1));
  }
}

TEST_F(LensOfDevelop, DefaultListingIsTheProgramsResourceFolder) {
  dv::setLensOfDevelopServices({});
  // The build copies Debian's lens files beside the program as Resources/LensDB/lensfun-NAME.xml.
  const std::string folder = pm::folders::resources("LensDB");
  std::vector<std::string> want;
  for (const std::string& name : pm::test::namesIn(folder))
    if (name.ends_with(".xml")) want.push_back(folder + "/" + name);
  // Vectors compare in order, so the listing must return full paths in the same order as namesIn,
  // not just the same set.
  EXPECT_EQ(dv::JWLensResourceXmlFiles("LensDB"), want);
  // A folder that does not exist gives an empty list rather than an error.
  EXPECT_TRUE(dv::JWLensResourceXmlFiles("no such folder").empty());
}

// Field by field: the properties reader first when it is usable, the metadata reader otherwise.
TEST_F(LensOfDevelop, FieldsComeFromTheUsableReaders) {
  // The Prop and Meta prefixes, and the differing numbers, show which reader each resulting field
  // came from.
  ImageMetadataRecord full;
  full.typeIdentifier = "public.jpeg";
  full.imageCount = 1;
  full.tiff.make = "PropMake";
  full.tiff.model = "PropModel";
  full.exif.lensMake = "PropLensMake";
  full.exif.lensModel = "PropLens";
  full.exif.focalLength = 35;
  full.exif.fNumber = 2.8;

  ImageMetadataRecord meta;
  meta.typeIdentifier = "public.tiff";
  meta.tiff.make = "MetaMake";
  meta.tiff.model = "MetaModel";
  meta.exif.lensMake = "MetaLensMake";
  meta.exif.lensModel = "MetaLens";
  meta.exif.focalLength = 50;
  meta.exif.fNumber = 4;

  ImageMetadataRecord sparse = full; // usable, but empty texts and numbers at 0
  sparse.tiff.make.clear();
  sparse.exif.lensModel.clear();
  sparse.exif.focalLength = 0;
  // An absent f-number is tried here; the record called apex tries one that is present but 0.
  // Neither counts as a value.
  sparse.exif.fNumber.reset();

  ImageMetadataRecord noFrames = full; // read, but no image in it: not usable
  noFrames.imageCount = 0;

  ImageMetadataRecord auxOnly; // lens model only in the XMP aux:Lens
  auxOnly.imageCount = 1;
  auxOnly.exifAux.lensModel = "AuxLens";

  ImageMetadataRecord apex; // f-number 0, aperture value 5 (APEX)
  apex.imageCount = 1;
  apex.exif.fNumber = 0;
  apex.exif.apertureValue = 5;

  // Aperture value 3 would give f/2.83 (2 to the power 1.5), well apart from the f/5.657 of the
  // properties' value 5, so the result shows which one was used.
  ImageMetadataRecord metaApex;
  metaApex.exif.apertureValue = 3;

  fakeReaders({{"/p/full.jpg", full},
               {"/p/sparse.jpg", sparse},
               {"/p/noframes.jpg", noFrames},
               {"/p/aux.jpg", auxOnly},
               {"/p/apex.jpg", apex},
               {"/p/metaapex.jpg", apex}},
              {{"/p/full.jpg", meta},
               {"/p/sparse.jpg", meta},
               {"/p/noframes.jpg", meta},
               {"/p/metaonly.tif", meta},
               {"/p/metaapex.jpg", metaApex}});

  struct Case {
    const char* path;
    const char* make;
    const char* model;
    const char* lensMake;
    const char* lensModel;
    float focal;
    float fNumber;
  };
  // The choice is made per field, not per record. For sparse.jpg the empty make, lens model and
  // numbers come from the metadata while camera model and lens make stay with the properties. For
  // noframes.jpg every field comes from the metadata, although the properties are filled in. What
  // neither reader knows stays empty or 0.
  const Case cases[] = {
      {"/p/full.jpg", "PropMake", "PropModel", "PropLensMake", "PropLens", 35, 2.8f},
      {"/p/sparse.jpg", "MetaMake", "PropModel", "PropLensMake", "MetaLens", 50, 4},
      {"/p/noframes.jpg", "MetaMake", "MetaModel", "MetaLensMake", "MetaLens", 50, 4},
      {"/p/metaonly.tif", "MetaMake", "MetaModel", "MetaLensMake", "MetaLens", 50, 4},
      {"/p/aux.jpg", "", "", "", "AuxLens", 0, 0},
      {"/p/apex.jpg", "", "", "", "", 0, std::exp2(2.5f)},
      // The properties' aperture value above 0 wins over the metadata's.
      {"/p/metaapex.jpg", "", "", "", "", 0, std::exp2(2.5f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const JWLensExifRecord r = dv::JWLensExif(c.path);
    EXPECT_EQ(r.cameraMake, c.make);
    EXPECT_EQ(r.cameraModel, c.model);
    EXPECT_EQ(r.lensMake, c.lensMake);
    EXPECT_EQ(r.lensModel, c.lensModel);
    EXPECT_FLOAT_EQ(r.focalLength, c.focal);
    EXPECT_NEAR(r.fNumber, c.fNumber, 1e-5);
  }
  // A literal in place of the formula: aperture value 5 means 2 to the power 5/2, about f/5.657.
  EXPECT_NEAR(dv::JWLensExif("/p/apex.jpg").fNumber, 5.657f, 1e-3);
}

TEST_F(LensOfDevelop, IsRawByTypeAndExtension) {
  struct Case {
    const char* path;
    const char* type;
    bool isRaw;
  };
  // A raw type is enough by itself, as f.jpg shows. With a TIFF, JPEG or empty type the extension
  // decides, whatever its case: B.NEF and h.arw are raw, c.tif and i.jpg are not. A PNG type is
  // not overruled by the extension, so d.nef is not raw.
  const Case cases[] = {
      {"/r/a.dng", "public.tiff", true},
      {"/r/B.NEF", "public.tiff", true},
      {"/r/c.tif", "public.tiff", false},
      {"/r/d.nef", "public.png", false},
      {"/r/e.raf", "public.divaza-duz-image", true},
      {"/r/f.jpg", "com.adobe.raw-image", true},
      {"/r/g.cr2", "", true},
      {"/r/h.arw", "public.jpeg", true},
      {"/r/i.jpg", "public.jpeg", false},
      {"/r/noext", "", false},
  };
  std::map<std::string, ImageMetadataRecord> props;
  for (const Case& c : cases) {
    ImageMetadataRecord r;
    r.imageCount = 1;
    r.typeIdentifier = c.type;
    props[c.path] = r;
  }
  fakeReaders(props, {});
  for (const Case& c : cases) EXPECT_EQ(dv::JWLensExif(c.path).isRaw, c.isRaw) << c.path << " " << c.type;

  // Without usable properties the metadata record's type decides.
  ImageMetadataRecord meta;
  meta.typeIdentifier = "com.adobe.raw-image";
  // A path not asked for above, so the answer cannot come from the cache. The properties table is
  // empty, which makes that reader fail and leaves the metadata's type.
  fakeReaders({}, {{"/r/m.bin", meta}});
  EXPECT_TRUE(dv::JWLensExif("/r/m.bin").isRaw);
}

TEST_F(LensOfDevelop, CacheReadsOncePerPathAndLogsUnreadableOnce) {
  ImageMetadataRecord r;
  r.imageCount = 1;
  r.exif.lensModel = "L";
  // Two spellings of the same file, both readable, so a cache that normalised paths would show up
  // as a missing second read.
  fakeReaders({{"/c/a.jpg", r}, {"/c/./a.jpg", r}}, {});
  EXPECT_EQ(dv::JWLensExif("/c/a.jpg").lensModel, "L");
  EXPECT_EQ(dv::JWLensExif("/c/a.jpg").lensModel, "L");
  EXPECT_EQ(propsReads("/c/a.jpg"), 1);
  // The path is compared exactly.
  dv::JWLensExif("/c/./a.jpg");
  EXPECT_EQ(propsReads("/c/./a.jpg"), 1);

  EXPECT_TRUE(dv::JWLensExif("").lensModel.empty());
  // An empty path is answered with an empty record before either reader is asked.
  EXPECT_EQ(propsReads(""), 0);
  // Taken after the empty path was asked, so the final comparison counts just the two unreadable
  // photos.
  const size_t cached = dv::JWLensExifCacheSizeForTest();

  const size_t before = countInLog(kUnreadableTail);
  const JWLensExifRecord bad = dv::JWLensExif("/c/broken one.jpg");
  EXPECT_TRUE(bad.cameraMake.empty() && bad.lensModel.empty() && bad.focalLength == 0 && !bad.isRaw);
  // The line carries the file name without its folder, and the reader's own error text in
  // brackets. This photo's name occurs in no other test here, so the absolute count can be 1.
  EXPECT_EQ(countInLog("[JWLensExif] EXIF of the lens not readable for broken one.jpg (the file cannot be "
                       "opened): no automatic lens profile for it"),
            1u);
  dv::JWLensExif("/c/broken one.jpg");
  dv::JWLensExif("/c/second.jpg");
  // Two different unreadable photos give one line in all: the message is limited to one until a
  // reset, not to one per path.
  EXPECT_EQ(countInLog(kUnreadableTail), before + 1);
  EXPECT_EQ(propsReads("/c/broken one.jpg"), 1); // kept as the empty record
  // Failed reads take up cache entries like good ones, which is what keeps them from being tried
  // again.
  EXPECT_EQ(dv::JWLensExifCacheSizeForTest(), cached + 2);
}

TEST_F(LensOfDevelop, CacheIsEmptiedWholesaleAboveItsLimit) {
  ImageMetadataRecord r;
  r.imageCount = 1;
  // Succeeds with a record that has no lens facts, so each lookup that misses the cache goes on to
  // the metadata reader, and counting there counts the misses.
  services_.readProperties = [r](const std::string&, ImageMetadataRecord& out, std::string*) {
    out = r;
    return true;
  };
  auto reads = std::make_shared<std::atomic<int>>(0);
  services_.readImageMetadata = [reads](const std::string&) -> std::optional<ImageMetadataRecord> {
    ++*reads;
    return std::nullopt;
  };
  dv::setLensOfDevelopServices(services_);
  for (size_t i = 0; i < dv::kJWLensExifCacheLimit; ++i) dv::JWLensExif("/many/" + std::to_string(i));
  // The number is written out so that a change of the limit constant is noticed here.
  ASSERT_EQ(dv::JWLensExifCacheSizeForTest(), 20000u);
  dv::JWLensExif("/many/next"); // 20000 held: simply added
  // The check is for more than 20000 entries before adding, so the cache can hold 20001.
  EXPECT_EQ(dv::JWLensExifCacheSizeForTest(), 20001u);
  const int beforeHit = *reads;
  dv::JWLensExif("/many/0");
  EXPECT_EQ(*reads, beforeHit);  // still cached
  dv::JWLensExif("/many/after"); // 20001 held: emptied first
  // Nothing is evicted one by one: all 20001 entries go and the new one is the sole one left.
  EXPECT_EQ(dv::JWLensExifCacheSizeForTest(), 1u);
  dv::JWLensExif("/many/0"); // read again
  // Two misses since the hit: the path that emptied the cache, and the first path, which was lost
  // with it.
  EXPECT_EQ(*reads, beforeHit + 2);
}

// DNGs tagged by exiftool, read by the real readers.
TEST_F(LensOfDevelop, ReadsTheLensTagsExiftoolWrote) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool missing";
  dv::setLensOfDevelopServices({}); // the real readers
  const std::string dir = pm::test::makeTempDir("dng");
  // Builds a small raw file with the camera names already in it, then lets exiftool write the
  // given tags. The file name goes last, after the tags.
  auto make = [&](const std::string& name, std::vector<std::string> tags) {
    const std::string dng = dir + "/" + name;
    EXPECT_EQ(pm::test::run({pm::test::binPath("mkrawfixture"), "--out", dng, "--size", "64x48", "--make",
                             "Acme", "--model", "Acme One"}),
              0);
    // Without -overwrite_original exiftool would leave a backup copy beside each file.
    std::vector<std::string> argv = {"exiftool", "-q", "-overwrite_original"};
    argv.insert(argv.end(), tags.begin(), tags.end());
    argv.push_back(dng);
    std::string out;
    EXPECT_EQ(pm::test::run(argv, &out), 0) << out;
    return dng;
  };
  // An empty value deletes the tag in exiftool, so the f-number of this file can come from FNumber
  // alone.
  const std::string tagged = make("tagged.dng", {"-LensMake=Acme", "-LensModel=Acme 24-70mm f/4",
                                                 "-FocalLength=35", "-FNumber=4", "-ApertureValue="});
  // f/5.657 written as the aperture value alone: APEX 5.
  const std::string apex = make(
      "apex.dng", {"-LensMake=", "-LensModel=", "-FocalLength=50", "-FNumber=", "-ApertureValue=5.656854"});
  const JWLensExifRecord t = dv::JWLensExif(tagged);
  EXPECT_EQ(t.cameraMake, "Acme");
  EXPECT_EQ(t.cameraModel, "Acme One");
  EXPECT_EQ(t.lensMake, "Acme");
  EXPECT_EQ(t.lensModel, "Acme 24-70mm f/4");
  EXPECT_FLOAT_EQ(t.focalLength, 35);
  EXPECT_FLOAT_EQ(t.fNumber, 4);
  EXPECT_TRUE(t.isRaw);
  const JWLensExifRecord a = dv::JWLensExif(apex);
  EXPECT_TRUE(a.lensModel.empty());
  EXPECT_FLOAT_EQ(a.focalLength, 50);
  // Looser than the other checks, because the aperture value is stored as a rounded fraction and
  // then raised to a power.
  EXPECT_NEAR(a.fNumber, 5.657f, 0.01f);

  // The whole road on the real files: the EXIF lens chosen automatically at its focal length.
  put("LensDB/lensfun-test.xml", lensXml(kDatabase));
  // With no readers set, the program's own are used, while resourceFolder still points at the
  // test's folder with its small database.
  services_.readProperties = nullptr;
  services_.readImageMetadata = nullptr;
  dv::setLensOfDevelopServices(services_);
  dv::JWLensSettings s;
  s.lensOn = true;
  s.lensAuto = true;
  std::string lens;
  const dv::JWLensCorrection c = dv::JWLensProfileFor(tagged, s, &lens);
  EXPECT_EQ(lens, "Acme 24-70mm f/4");
  EXPECT_TRUE(c.hasDistortion);
  // Linear between the two calibrated focal lengths: 35 mm lies 11/46 of the way from 24 to 70, so
  // k1 is 0.02 + 0.05 × 11/46, about 0.03196.
  EXPECT_NEAR(c.distortion[0], 0.02f + (0.07f - 0.02f) * (35.f - 24.f) / (70.f - 24.f), 1e-5);
}

// Debian's lens files beside the program, with a DNG tagged as a common camera and lens.
TEST_F(LensOfDevelop, DebiansLensFilesCorrectARealCameraAndLens) {
  dv::setLensOfDevelopServices({});
  // Asked before the database is loaded, so a build without lens files skips the test instead of
  // failing it.
  if (dv::JWLensResourceXmlFiles("LensDB").empty()) GTEST_SKIP() << "no lens files beside the program";
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool missing";
  const std::string dng = pm::test::makeTempDir("canon") + "/IMG_0001.DNG";
  ASSERT_EQ(pm::test::run({pm::test::binPath("mkrawfixture"), "--out", dng, "--size", "64x48", "--make",
                           "Canon", "--model", "Canon EOS 5D Mark II"}),
            0);
  std::string out;
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-LensMake=Canon",
                           "-LensModel=Canon EF 24-70mm f/2.8L USM", "-FocalLength=24", "-FNumber=4", dng},
                          &out),
            0)
      << out;
  ASSERT_TRUE(dv::JWLensDatabaseReady());
  dv::JWLensSettings s;
  s.lensOn = true;
  s.lensAuto = true;
  std::string lens, description;
  const dv::JWLensCorrection c = dv::JWLensProfileFor(dng, s, &lens, &description);
  // Just the zoom range is compared, since the full wording of the name comes from the installed
  // lens files.
  EXPECT_NE(lens.find("24-70mm"), std::string::npos) << lens;
  EXPECT_NE(description.find("24-70mm"), std::string::npos) << description;
  // Which corrections exist depends on those files' calibration data, so one of the three is
  // enough.
  EXPECT_TRUE(c.hasDistortion || c.hasTca || c.hasVignetting);
  EXPECT_TRUE(dv::JWLensCorrectionActive(c, 64, 48));
}

// The correction of a develop's lens settings on the test's own database.
TEST_F(LensOfDevelop, ProfileForTheDevelopsLensSettings) {
  put("LensDB/lensfun-test.xml", lensXml(kDatabase));
  ImageMetadataRecord photo;
  photo.imageCount = 1;
  photo.tiff.make = "Acme";
  photo.tiff.model = "Acme One";
  photo.exif.lensMake = "Acme";
  photo.exif.lensModel = "Acme 24-70mm f/4";
  // One end of the calibrated range, so the expected k1 is the table's 0.07 without interpolation.
  photo.exif.focalLength = 70;
  photo.exif.fNumber = 4;
  // Keeps the focal length and f-number and changes the names alone, so a failed match can only be
  // due to them.
  ImageMetadataRecord stranger = photo;
  stranger.tiff.make = "Zeta";
  stranger.tiff.model = "Zeta Z";
  stranger.exif.lensMake = "Zeta";
  stranger.exif.lensModel = "Zeta Fisheye 8mm";
  fakeReaders({{"/l/photo.dng", photo}, {"/l/stranger.dng", stranger}}, {});

  struct Case {
    const char* name;
    const char* path;
    bool lensOn;
    const char* lensName;
    bool lensAuto;
    const char* usedLens; // expected lens-name out
    bool corrects;
    float k1;
  };
  // A lens named by the user is used even when it does not fit the photo: the Other lens has a
  // different mount from the Acme camera, yet gives its -0.05. Without a name and without
  // automatic choice the EXIF lens is ignored, although it is in the database.
  const Case cases[] = {
      {"corrections off", "/l/photo.dng", false, "Acme 24-70mm f/4", true, "", false, 0},
      {"automatic choice from the EXIF", "/l/photo.dng", true, "", true, "Acme 24-70mm f/4", true, 0.07f},
      {"named lens beats the EXIF", "/l/photo.dng", true, "Other 50mm f/1.8", false, "Other 50mm f/1.8", true,
       -0.05f},
      {"no name, no automatic choice", "/l/photo.dng", true, "", false, "", false, 0},
      {"automatic choice without a match", "/l/stranger.dng", true, "", true, "", false, 0},
      // No EXIF: focal length 0 takes the lens's first calibrated focal length.
      {"empty path with a named lens", "", true, "Acme 24-70mm f/4", false, "Acme 24-70mm f/4", true, 0.02f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dv::JWLensSettings s;
    s.lensOn = c.lensOn;
    s.lensName = c.lensName;
    s.lensAuto = c.lensAuto;
    // Differs from the neutral amount of 1, so the result tells whether the settings were applied.
    s.distortionScale = 0.5f;
    // Filled beforehand to show that old text is overwritten when no lens is used, not left for
    // the caller to mistake for a result.
    std::string lens = "stale", description = "stale";
    const dv::JWLensCorrection r = dv::JWLensProfileFor(c.path, s, &lens, &description);
    EXPECT_EQ(lens, c.usedLens);
    EXPECT_EQ(r.hasDistortion, c.corrects);
    if (c.corrects) {
      EXPECT_NEAR(r.distortion[0], c.k1, 1e-6);
      EXPECT_FLOAT_EQ(r.distortionAmount, 0.5f);
      EXPECT_FALSE(description.empty());
    } else {
      // The rows that correct nothing have no used lens, so the amount expected is the neutral 1
      // and not the settings' 0.5.
      EXPECT_FLOAT_EQ(r.distortionAmount, c.lensOn && *c.usedLens ? 0.5f : 1.f);
    }
    if (!c.lensOn) {
      EXPECT_TRUE(description.empty());
    }
  }
  // Without lens files every request is neutral.
  SetUp();
  // Installed again after the restart, which also gives new counters, so the zero reads checked
  // below belong to this last request.
  fakeReaders({{"/l/photo.dng", photo}}, {});
  dv::JWLensSettings s;
  s.lensOn = true;
  s.lensName = "Acme 24-70mm f/4";
  const dv::JWLensCorrection none = dv::JWLensProfileFor("/l/photo.dng", s);
  EXPECT_FALSE(none.hasDistortion);
  EXPECT_EQ(none.distortionAmount, 1.f);
  // The missing database is noticed before the photo's facts are fetched, even with a lens named,
  // so the photo costs no read.
  EXPECT_EQ(propsReads("/l/photo.dng"), 0); // nothing read when nothing can apply
}

} // namespace
} // namespace lens_of_develop_test
