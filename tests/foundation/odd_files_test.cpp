// SPDX-License-Identifier: GPL-3.0-or-later
// Every foundation reader of a file named from outside, given a FIFO, a link to /dev/null or
// /dev/zero, a folder or a Unix socket under a photo's (or the settings file's) name: each call
// comes back at once with its clear error, allocates nothing for /dev/zero and changes nothing.
#include "foundation/file_ops.h"
#include "foundation/imageio/gain_map.h"
#include "foundation/imageio/heif_api.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/imageio/image_source.h"
#include "foundation/log.h"
#include "foundation/settings_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

// Named, not anonymous: this file may be compiled together with other tests.
namespace odd_files_test {

using pm::test::OddFile;

using pm::test::namesIn;

// One reader: called with the path, it returns the error text it reported ("" for success).
struct Reader {
  const char* name;
  std::function<std::string(const std::string&)> call;
  std::string want; // the error text every odd file must give
};

std::vector<Reader> photoReaders() {
  std::vector<Reader> readers = {
      {"decodeFile",
       [](const std::string& path) {
         vxlib::imageio::Image image;
         std::string error;
         return vxlib::imageio::decodeFile(path, {}, image, &error) ? std::string() : error;
       },
       "not a regular file"},
      {"decodeFile thumbnail",
       [](const std::string& path) {
         vxlib::imageio::DecodeOptions options;
         options.thumbnail = vxlib::imageio::ThumbnailMode::embeddedOnly;
         vxlib::imageio::Image image;
         std::string error;
         return vxlib::imageio::decodeFile(path, options, image, &error) ? std::string() : error;
       },
       "not a regular file"},
      {"readProperties",
       [](const std::string& path) {
         pm::model::ImageMetadataRecord record;
         std::string error;
         return vxlib::imageio::readProperties(path, record, &error) ? std::string() : error;
       },
       "not a regular file"},
      {"imageSize",
       [](const std::string& path) {
         int32_t w = 0, h = 0, o = 0;
         std::string error;
         return vxlib::imageio::imageSize(path, &w, &h, &o, &error) ? std::string() : error;
       },
       "not a regular file"},
      {"CGImageSourceCreateWithURL",
       [](const std::string& path) {
         CGImageSourceRef source = CGImageSourceCreateWithURL(path.c_str());
         if (!source) return lastImageError();
         CFRelease(source);
         return std::string();
       },
       "not a regular file"},
      {"readFileBytes",
       [](const std::string& path) {
         std::vector<uint8_t> bytes;
         std::string error;
         return vxlib::imageio::readFileBytes(path, bytes, &error) ? std::string() : error;
       },
       "not a regular file"},
      {"ns::readFile",
       [](const std::string& path) {
         ns::Bytes bytes{1, 2};
         ns::Error error;
         if (ns::readFile(path, bytes, &error)) return std::string();
         return bytes.empty() ? error.message : "bytes left behind";
       },
       "The file \u201cx.jpg\u201d could not be read."},
      {"ns::readFileText",
       [](const std::string& path) {
         ns::Error error;
         return ns::readFileText(path, 4, &error).empty() ? error.message : std::string();
       },
       "The file \u201cx.jpg\u201d could not be read."},
  };
  std::string why;
  if (pm::heif::isAvailable(&why)) {
    readers.push_back({"readGainMap",
                       [](const std::string& path) {
                         pm::heif::GainMap gainMap;
                         std::string error;
                         return pm::heif::readGainMap(path, 0, true, gainMap, &error) ? std::string() : error;
                       },
                       "not a regular file"});
  }
  return readers;
}

TEST(OddFiles, PhotoReadersRefuseAtOnceWithTheirError) {
  for (OddFile kind : pm::test::kOddFiles) {
    for (const Reader& reader : photoReaders()) {
      const std::string what = std::string(reader.name) + " on a " + pm::test::oddFileName(kind);
      SCOPED_TRACE(what);
      const std::string dir = pm::test::makeTempDir();
      const std::string path = dir + "/x.jpg";
      ASSERT_TRUE(pm::test::makeOddFile(kind, path));
      EXPECT_EQ(pm::test::withinTime(what, [&] { return reader.call(path); }), reader.want);
      EXPECT_TRUE(pm::test::isOddFile(kind, path));
      EXPECT_EQ(namesIn(dir), std::vector<std::string>{"x.jpg"});
    }
  }
}

// The settings file under an odd name: the store comes up at once, keeps its values in memory,
// says why in the log and never replaces what is there.
TEST(OddFiles, SettingsFileThatIsNoRegularFileIsLeftAlone) {
  for (OddFile kind : pm::test::kOddFiles) {
    SCOPED_TRACE(pm::test::oddFileName(kind));
    const std::string dir = pm::test::makeTempDir();
    const std::string path = dir + "/settings.json";
    ASSERT_TRUE(pm::test::makeOddFile(kind, path));
    const size_t logBefore = pm::test::readFile(pm::log::filePath()).size();
    pm::SettingsStore store([path] { return path; });
    const bool writable = pm::test::withinTime("settings load", [&] { return store.writable(); });
    EXPECT_FALSE(writable);
    store.set("k", vxjson::JsonValue::fromBool(true));
    EXPECT_TRUE(store.get("k"));
    EXPECT_TRUE(pm::test::isOddFile(kind, path));
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"settings.json"});
    const std::string log = pm::test::readFile(pm::log::filePath()).substr(logBefore);
    EXPECT_NE(log.find("settings.json non leggibile (not a regular file)"), std::string::npos) << log;
  }
}

} // namespace odd_files_test
