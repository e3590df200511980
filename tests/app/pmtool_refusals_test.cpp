// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool's refusals and failures as a script sees them: each on standard error (nothing of it on
// standard output), with its exit status and its message, and what it was refused leaves the files
// as they were: an export of a FIFO, settings keys and values that are not UTF-8, a key absent, an
// edit of a photo that is not there, a full disk under standard output, a plug-in that hangs in
// its description, a paste from a source whose develop cannot be read, edits of a FIFO or a folder
// named as a photo, and settings that cannot be saved on a read-only or a full file system; the
// reads and queries of a photo, folder or database that is not there or is a folder or a FIFO; and
// plug-ins that end, outgrow or hang their child, or claim too many plug-ins.
#include "foundation/imageio/image_encoder.h"
#include "foundation/settings_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pmtool_refusals_test {

namespace fs = std::filesystem;

struct Case {
  std::string what;
  std::function<std::vector<std::string>(const std::string& dir)> args; // after "pmtool"
  int status;
  std::function<std::string(const std::string& dir)> err; // the whole of standard error
  const char* out;                                        // what standard output holds; null: nothing
  // What the refusal must have left as it was; empty when nothing.
  std::function<void(const std::string& dir)> unchanged;
};

const char* kSettings = "{\"kept\":1}";

void settingsUnchanged(const std::string&) {
  EXPECT_EQ(pm::test::readFile(pm::SettingsFile::path()), kSettings);
}

// A plug-in bundle in the sandbox's user plug-in folder.
void layBundle(const std::string& name, const std::string& binary) {
  const fs::path folder = fs::path(std::getenv("XDG_DATA_HOME")) / "OFX" / "Plugins" /
                          (name + ".ofx.bundle") / "Contents" / "Linux-x86-64";
  fs::create_directories(folder);
  fs::copy_file(binary, folder / (name + ".ofx"), fs::copy_options::overwrite_existing);
}

std::string fourPixelPng(const std::string& dir) {
  const std::string path = dir + "/in.png";
  const std::vector<uint8_t> pixels(2 * 2 * 4, 128);
  vxlib::imageio::PixelView view;
  view.data = pixels.data();
  view.rowBytes = 8;
  view.width = view.height = 2;
  view.pixelFormat = vxlib::imageio::PixelFormat::rgba8;
  vxlib::imageio::EncodeOptions options;
  options.format = vxlib::imageio::EncodeFormat::png;
  std::string error;
  EXPECT_TRUE(vxlib::imageio::encodeToFile(path, view, options, &error)) << error;
  return path;
}

// Runs each case through the real pmtool (a case whose command begins with "sh" or "env" runs as it
// is): its status, the whole of standard error, what standard output holds, and what it left.
void runCases(const std::vector<Case>& cases) {
  const std::string pmtool = pm::test::binPath("pmtool");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = pm::test::makeTempDir("refusal");
    fs::create_directories(fs::path(pm::SettingsFile::path()).parent_path());
    ASSERT_TRUE(pm::test::writeFile(pm::SettingsFile::path(), kSettings));
    std::vector<std::string> argv = c.args(dir);
    if (argv.front() != "sh" && argv.front() != "env") argv.insert(argv.begin(), pmtool);
    std::string out, err;
    EXPECT_EQ(pm::test::run(argv, &out, {}, &err), c.status) << out << err;
    EXPECT_EQ(err, c.err(dir));
    if (c.out)
      EXPECT_NE(out.find(c.out), std::string::npos) << out;
    else
      EXPECT_EQ(out, "");
    if (c.unchanged) c.unchanged(dir);
  }
}

// An edited photo: a.jpg with the sidecar a.xmp holding its develop (Exposure2012 1.5).
const char* kEdited = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                      "rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
                      "crs:Exposure2012=\"1.5\" crs:HasSettings=\"True\"/></rdf:RDF></x:xmpmeta>";

void layEdited(const std::string& dir) {
  EXPECT_TRUE(pm::test::writeFile(dir + "/a.jpg", std::string("\xFF\xD8\xFF\xD9", 4)));
  EXPECT_TRUE(pm::test::writeFile(dir + "/a.xmp", kEdited));
}

// A paste from the source onto a.jpg, refused for the reason given: a.jpg keeps its develop.
Case pasteRefused(std::string what, const char* source, std::function<void(const std::string&)> make,
                  const std::string& reason) {
  return {std::move(what),
          [source, make](const std::string& dir) {
            layEdited(dir);
            if (make) make(dir + "/" + source);
            return std::vector<std::string>{"editor-sidecar", "paste", dir + "/" + source, dir + "/a.jpg"};
          },
          1,
          [source, reason](const std::string& dir) {
            return "pmtool: editor-sidecar: paste: " + dir + "/" + source + ": " + reason +
                   "; nothing was pasted\n";
          },
          nullptr,
          [](const std::string& dir) { EXPECT_EQ(pm::test::readFile(dir + "/a.xmp"), kEdited); }};
}

// An edit of a FIFO or of a folder named like a photo: refused, and no sidecar beside it.
Case editOfOdd(pm::test::OddFile kind, std::vector<std::string> args) {
  const std::string name = kind == pm::test::OddFile::folder ? "folder.jpg" : "fifo.jpg";
  const std::string prefix = args[0] == "editor-sidecar" ? "pmtool: editor-sidecar: " : "pmtool: ";
  const std::string err =
      prefix + name +
      (kind == pm::test::OddFile::folder ? " is a folder, not a photo" : " is not a regular file") +
      ": no sidecar is written for it.\n";
  return {args[0] + " " + args[1] + " of a " + pm::test::oddFileName(kind),
          [kind, name, args](const std::string& dir) {
            EXPECT_TRUE(pm::test::makeOddFile(kind, dir + "/" + name));
            std::vector<std::string> argv = args;
            argv.insert(argv.begin() + 2, dir + "/" + name);
            return argv;
          },
          1,
          [err](const std::string&) { return err; },
          nullptr,
          [kind, name](const std::string& dir) {
            EXPECT_TRUE(pm::test::isOddFile(kind, dir + "/" + name));
            EXPECT_EQ(pm::test::namesIn(dir), std::vector<std::string>{name});
          }};
}

TEST(PmtoolRefusals, EachIsOnStandardErrorWithItsStatusAndLeavesTheFilesAsTheyWere) {
  const std::string pmtool = pm::test::binPath("pmtool");
  const auto noSettingsChange = settingsUnchanged;
  std::vector<Case> cases = {
      {"an export of a FIFO",
       [](const std::string& dir) {
         EXPECT_TRUE(pm::test::makeOddFile(pm::test::OddFile::fifo, dir + "/fifo.jpg"));
         return std::vector<std::string>{"export", "--format", "png", dir + "/fifo.jpg"};
       },
       1, [](const std::string&) { return "pmtool: export: failed: fifo.jpg (not a regular file)\n"; },
       nullptr,
       [](const std::string& dir) {
         EXPECT_TRUE(pm::test::isOddFile(pm::test::OddFile::fifo, dir + "/fifo.jpg"));
         EXPECT_EQ(pm::test::namesIn(dir), std::vector<std::string>{"fifo.jpg"});
       }},
      {"a JSON export of a FIFO",
       [](const std::string& dir) {
         EXPECT_TRUE(pm::test::makeOddFile(pm::test::OddFile::fifo, dir + "/fifo.jpg"));
         return std::vector<std::string>{"export", "--json", dir + "/fifo.jpg"};
       },
       1,
       [](const std::string&) { return "pmtool: export: failed: fifo.jpg (not a regular file)\n"; },
       "\"failed\":[\"fifo.jpg (not a regular file)\"]",
       {}},
      {"a settings key of bytes that are not UTF-8",
       [](const std::string&) {
         return std::vector<std::string>{"settings", "set", "KQ\xff\xfe", "1"};
       },
       1,
       [](const std::string&) {
         return "pmtool: settings: the key is not valid UTF-8; the settings file is left as it is\n";
       },
       nullptr, noSettingsChange},
      {"a settings value of bytes that are not UTF-8",
       [](const std::string&) {
         return std::vector<std::string>{"settings", "set", "KQName", "\"F\xf6to\""};
       },
       1,
       [](const std::string&) {
         return "pmtool: settings: the value is not valid UTF-8; the settings file is left as it is\n";
       },
       nullptr, noSettingsChange},
      {"a preference key of bytes that are not UTF-8",
       [](const std::string&) {
         return std::vector<std::string>{"defaults", "set", "K\xc3", "true"};
       },
       2,
       [](const std::string&) {
         return "pmtool: defaults: the KEY is not valid UTF-8; the settings file is left as it is\n";
       },
       nullptr, noSettingsChange},
      {"a preference that is not there",
       [](const std::string&) {
         return std::vector<std::string>{"defaults", "get", "absent"};
       },
       1, [](const std::string&) { return "pmtool: defaults: no key \"absent\"\n"; }, nullptr,
       noSettingsChange},
      {"a rating of a photo that is not there",
       [](const std::string& dir) {
         return std::vector<std::string>{"xmp", "set-rating", dir + "/typo.jpg", "3"};
       },
       1, [](const std::string& dir) { return "pmtool: no such photo: " + dir + "/typo.jpg\n"; }, nullptr,
       [](const std::string& dir) { EXPECT_EQ(pm::test::namesIn(dir), std::vector<std::string>{}); }},
      {"standard output on a full disk",
       [pmtool](const std::string&) {
         return std::vector<std::string>{"sh", "-c", "exec \"$0\" settings path >/dev/full", pmtool};
       },
       1,
       [](const std::string&) {
         return "pmtool: standard output could not be written: No space left on device\n";
       },
       nullptr,
       {}},
      // A paste from a source that is not a photo whose develop can be read would paste the
      // defaults over the target's develop.
      pasteRefused("a paste from a photo that is not there", "nothere.jpg", {}, "no such photo"),
      pasteRefused(
          "a paste from a FIFO", "fifo.jpg",
          [](const std::string& path) { EXPECT_TRUE(pm::test::makeOddFile(pm::test::OddFile::fifo, path)); },
          "not a regular file"),
      pasteRefused(
          "a paste from a folder", "folder.jpg",
          [](const std::string& path) {
            EXPECT_TRUE(pm::test::makeOddFile(pm::test::OddFile::folder, path));
          },
          "a folder, not a photo"),
      pasteRefused(
          "a paste from a file that cannot be opened", "loop.jpg",
          [](const std::string& path) { EXPECT_EQ(symlink("loop.jpg", path.c_str()), 0); },
          "it cannot be read: Too many levels of symbolic links"),
      pasteRefused(
          "a paste from a photo whose sidecar cannot be read", "latin.jpg",
          [](const std::string& path) {
            EXPECT_TRUE(pm::test::writeFile(path, "x"));
            EXPECT_TRUE(pm::test::writeFile(path.substr(0, path.size() - 4) + ".xmp",
                                            "<x:xmpmeta><rdf:Description caf\xE9=\"1\"/></x:xmpmeta>"));
          },
          "its sidecar latin.xmp cannot be read: it is not UTF-8 text"),
      // Edits of a FIFO, or of a folder named as a photo.
      editOfOdd(pm::test::OddFile::fifo, {"xmp", "set-rating", "3"}),
      editOfOdd(pm::test::OddFile::fifo, {"xmp", "set-label", "Red"}),
      editOfOdd(pm::test::OddFile::fifo, {"xmp", "set-orientation", "6"}),
      editOfOdd(pm::test::OddFile::fifo, {"editor-sidecar", "set", "cr.adj.0=1"}),
      editOfOdd(pm::test::OddFile::fifo, {"cache", "rotate", "1"}),
      editOfOdd(pm::test::OddFile::folder, {"xmp", "set-rating", "3"}),
      editOfOdd(pm::test::OddFile::folder, {"xmp", "set-label", "Red"}),
      editOfOdd(pm::test::OddFile::folder, {"xmp", "set-orientation", "6"}),
      editOfOdd(pm::test::OddFile::folder, {"editor-sidecar", "set", "cr.adj.0=1"}),
      editOfOdd(pm::test::OddFile::folder, {"cache", "rotate", "1"}),
#ifdef PM_OFX_HANG_DESCRIBE
      // The describe screen gives the plug-in the time limit (6 s: long enough for the screen's child
      // under a loaded sanitizer build) before the render, whose own limit is then the render's.
      {"a render through a plug-in that hangs in its description",
       [](const std::string& dir) {
         layBundle("hang_describe", PM_OFX_HANG_DESCRIBE);
         EXPECT_TRUE(pm::test::writeFile(pm::SettingsFile::path(), "{\"OFXPluginTimeLimit\":6}"));
         return std::vector<std::string>{"ofx", "render", "org.plovermark.test.hang-describe",
                                         fourPixelPng(dir), dir + "/out.tif"};
       },
       1,
       [](const std::string&) {
         return "pmtool: plug-in 'org.plovermark.test.hang-describe' is refused: it did not answer in "
                "OfxActionDescribe within 6 s\n";
       },
       nullptr, [](const std::string& dir) { EXPECT_FALSE(fs::exists(dir + "/out.tif")); }},
#endif
  };
  runCases(cases);
}

// ---- Reads and queries of nothing -----------------------------------------------------------
// A photo, folder or database that is not there, or is a folder or a FIFO, gets a failure that
// names it and says why, at once (nothing waits on a FIFO), and nothing is made in its place.

// What a case makes at the path it names: nothing, a folder or a FIFO.
enum class Odd { missing, folder, fifo };

void makeOdd(Odd kind, const std::string& path) {
  if (kind == Odd::folder) EXPECT_TRUE(pm::test::makeOddFile(pm::test::OddFile::folder, path));
  if (kind == Odd::fifo) EXPECT_TRUE(pm::test::makeOddFile(pm::test::OddFile::fifo, path));
}

// The folder holds only what the case made (no sidecar, database or export beside it).
std::function<void(const std::string&)> holdsOnly(std::vector<std::string> names) {
  return [names](const std::string& dir) { EXPECT_EQ(pm::test::namesIn(dir), names); };
}

TEST(PmtoolRefusals, ReadsAndQueriesOfNothingFailNamingThePathAndWhy) {
  const std::string pmtool = pm::test::binPath("pmtool");
  std::vector<Case> cases;
  // The photo readers, each with a photo that is not there, a folder and a FIFO in its place.
  const struct {
    std::vector<std::string> command; // before the photo
    const char* says;                 // before the photo's path
  } readers[] = {
      {{"editor-sidecar", "read"}, "pmtool: editor-sidecar: "},
      {{"xmp", "read"}, "pmtool: xmp read: "},
      {{"cache", "state"}, "pmtool: cache state: "},
      {{"editor-sidecar", "history"}, "pmtool: editor-sidecar: "},
      {{"ocr"}, "pmtool: ocr: "},
      {{"gainmap"}, "pmtool: "},
  };
  const struct {
    Odd kind;
    const char* name;
  } odds[] = {{Odd::missing, "not there"}, {Odd::folder, "a folder"}, {Odd::fifo, "a FIFO"}};
  std::vector<std::string> names; // the cases' texts, which they point into
  names.reserve(std::size(readers) * std::size(odds));
  for (const auto& reader : readers)
    for (const auto& odd : odds) {
      std::string name;
      for (const std::string& word : reader.command) name += word + " ";
      names.push_back(name + "of a photo " + odd.name);
      // A photo read through its sidecar may be gone, not when it has none.
      const bool throughSidecar =
          reader.command[0] != "ocr" && reader.command[0] != "gainmap" && reader.command.back() != "history";
      const std::string why = odd.kind != Odd::missing ? "not a regular file"
                              : throughSidecar ? "open failed: No such file or directory (and no sidecar)"
                                               : "open failed: No such file or directory";
      cases.push_back({names.back().c_str(),
                       [command = reader.command, kind = odd.kind](const std::string& dir) {
                         makeOdd(kind, dir + "/photo.jpg");
                         std::vector<std::string> argv = command;
                         argv.push_back(dir + "/photo.jpg");
                         return argv;
                       },
                       1,
                       [says = std::string(reader.says), why](const std::string& dir) {
                         return says + dir + "/photo.jpg: " + why + "\n";
                       },
                       nullptr,
                       holdsOnly(odd.kind == Odd::missing ? std::vector<std::string>{}
                                                          : std::vector<std::string>{"photo.jpg"})});
    }

  // A reader that would wait for a FIFO's writer, refused at once: the command, the FIFO's name, what
  // follows it, and the message around its path.
  const auto fifoRead = [](const char* what, std::vector<std::string> before, std::string name,
                           std::vector<std::string> after, int status, std::string prefix,
                           std::string suffix) {
    return Case{what,
                [=](const std::string& dir) {
                  makeOdd(Odd::fifo, dir + "/" + name);
                  std::vector<std::string> argv = before;
                  argv.push_back(dir + "/" + name);
                  argv.insert(argv.end(), after.begin(), after.end());
                  return argv;
                },
                status,
                [=](const std::string& dir) { return prefix + dir + "/" + name + suffix; },
                nullptr,
                holdsOnly({name})};
  };
  const std::vector<Case> more = {
      {"rawcache size of a folder that is not there",
       [](const std::string& dir) {
         return std::vector<std::string>{"rawcache", "size", dir + "/cache"};
       },
       1, [](const std::string& dir) { return "pmtool: rawcache: " + dir + "/cache: no such folder\n"; },
       nullptr, holdsOnly({})},
      {"rawcache clear of a FIFO",
       [](const std::string& dir) {
         makeOdd(Odd::fifo, dir + "/cache");
         return std::vector<std::string>{"rawcache", "clear", dir + "/cache"};
       },
       1, [](const std::string& dir) { return "pmtool: rawcache: " + dir + "/cache: not a folder\n"; },
       nullptr, holdsOnly({"cache"})},
      {"volume of a path that is not there",
       [](const std::string& dir) {
         return std::vector<std::string>{"volume", dir + "/nothere"};
       },
       1,
       [](const std::string& dir) { return "pmtool: volume: " + dir + "/nothere: no such file or folder\n"; },
       nullptr, holdsOnly({})},
      fifoRead("sha256 of a FIFO", {"sha256"}, "fifo", {}, 1, "pmtool: cannot read ",
               ": not a regular file\n"),
      fifoRead("base64 of a FIFO", {"base64"}, "fifo", {}, 1, "pmtool: cannot read ",
               ": not a regular file\n"),
      fifoRead("a search of an index that is a FIFO", {"search", "--db"}, "search.sqlite", {"sea"}, 2,
               "pmtool: cannot open the search index ", " (not a regular file)\n"),
      fifoRead("the counts of an index that is a FIFO", {"search", "--db"}, "search.sqlite", {"--status"}, 2,
               "pmtool: cannot open the search index ", " (not a regular file)\n"),
      {"a dump of a catalog that is not there",
       [](const std::string& dir) {
         return std::vector<std::string>{"catalog", "--db", dir + "/catalog.sqlite", "dump"};
       },
       1,
       [](const std::string& dir) {
         return "pmtool: catalog: " + dir + "/catalog.sqlite: open failed: No such file or directory\n";
       },
       nullptr, holdsOnly({})},
      {"a catalog walk of a root that is not there",
       [](const std::string& dir) {
         return std::vector<std::string>{"catalog", "--db", dir + "/catalog.sqlite", "walk",
                                         dir + "/nothere"};
       },
       1, [](const std::string& dir) { return "pmtool: catalog: " + dir + "/nothere: no such folder\n"; },
       nullptr, holdsOnly({})},
      {"ls of a folder that is not there",
       [](const std::string& dir) {
         return std::vector<std::string>{"ls", dir + "/nothere"};
       },
       1,
       [](const std::string& dir) {
         return "pmtool: ls: " + dir + "/nothere: opendir failed (errno 2: No such file or directory)\n";
       },
       nullptr, holdsOnly({})},
      {"a shadow store that is not there",
       [](const std::string& dir) {
         return std::vector<std::string>{"shadow", "--root", dir + "/store", "dump"};
       },
       1, [](const std::string& dir) { return "pmtool: shadow: " + dir + "/store: no such folder\n"; },
       nullptr, holdsOnly({})},
      {"a stored name that is not there",
       [](const std::string& dir) {
         return std::vector<std::string>{"sys", "stored", dir + "/typo.jpg"};
       },
       1,
       [](const std::string& dir) {
         return "pmtool: sys stored: " + dir + "/typo.jpg: no such name in its folder\n";
       },
       "-\n", holdsOnly({})},
      {"a quick export of a FIFO",
       [](const std::string& dir) {
         makeOdd(Odd::fifo, dir + "/fifo.jpg");
         return std::vector<std::string>{"export", "--quick", dir + "/fifo.jpg"};
       },
       1, [](const std::string&) { return "pmtool: export: failed: fifo.jpg (not a regular file)\n"; },
       nullptr, holdsOnly({"fifo.jpg"})},
      {"a quick export of a photo that is not there",
       [](const std::string& dir) {
         return std::vector<std::string>{"export", "--quick", dir + "/typo.jpg"};
       },
       1,
       [](const std::string&) {
         return "pmtool: export: failed: typo.jpg (the source file is not reachable)\n";
       },
       nullptr, holdsOnly({})},
      {"a reset of a FIFO",
       [](const std::string& dir) {
         makeOdd(Odd::fifo, dir + "/fifo.jpg");
         return std::vector<std::string>{"editor-sidecar", "reset", dir + "/fifo.jpg"};
       },
       1,
       [](const std::string& dir) {
         return "pmtool: editor-sidecar: " + dir + "/fifo.jpg: not a regular file\n";
       },
       nullptr, holdsOnly({"fifo.jpg"})},
      {"a history version recorded for a folder",
       [](const std::string& dir) {
         makeOdd(Odd::folder, dir + "/folder.jpg");
         return std::vector<std::string>{"editor-sidecar", "history", dir + "/folder.jpg", "record"};
       },
       1,
       [](const std::string& dir) {
         return "pmtool: editor-sidecar: " + dir + "/folder.jpg: not a regular file\n";
       },
       nullptr,
       [](const std::string& dir) {
         EXPECT_EQ(pm::test::namesIn(dir), std::vector<std::string>{"folder.jpg"});
         // No version was written for it (the history folder itself is made at start).
         std::error_code ec;
         for (const auto& entry : fs::recursive_directory_iterator(
                  fs::path(pm::SettingsFile::path()).parent_path() / "EditHistory", ec))
           EXPECT_FALSE(entry.is_regular_file()) << entry.path();
       }},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  // The list of commands, on a full disk, as any command's output.
  for (const char* help : {"--help", "help"})
    cases.push_back(
        {help,
         [pmtool, help](const std::string&) {
           return std::vector<std::string>{"sh", "-c", "exec \"$0\" \"$1\" >/dev/full", pmtool, help};
         },
         1,
         [](const std::string&) {
           return "pmtool: standard output could not be written: No space left on device\n";
         },
         nullptr,
         {}});
  runCases(cases);
}

// ---- Plug-ins bounded in their child --------------------------------------------------------
#if defined(PM_OFX_EXIT_RENDER) && defined(PM_OFX_HANG_DESCRIBE)
// The one plug-in of the case in the sandbox's plug-in folder; the path of its binary.
std::string onlyBundle(const std::string& name, const std::string& binary) {
  const fs::path plugins = fs::path(std::getenv("XDG_DATA_HOME")) / "OFX";
  std::error_code ec;
  fs::remove_all(plugins, ec);
  layBundle(name, binary);
  return (plugins / "Plugins" / (name + ".ofx.bundle") / "Contents" / "Linux-x86-64" / (name + ".ofx"))
      .string();
}

// Whether a process still runs whose command line holds text.
bool aProcessNames(const std::string& text) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Each plug-in's time limit here: long enough for a screen's child to reach its first step under a
// loaded sanitizer build, short enough for the ones that hang.
constexpr int kLimitSeconds = 4;

std::string limitSettings() {
  return "{\"OFXPluginTimeLimit\":" + std::to_string(kLimitSeconds) + "}";
}

TEST(PmtoolRefusals, PluginsAreBoundedInTheirChildAndNamedWhenTheyEndItOrOutgrowIt) {
  const std::string pmtool = pm::test::binPath("pmtool");
  const std::string within = " within " + std::to_string(kLimitSeconds) + " s";
  const auto noPicture = [](const std::string& dir) {
    EXPECT_EQ(pm::test::namesIn(dir), std::vector<std::string>{"in.png"});
  };
  // A binary that hangs while it loads or is counted is refused once, at the limit, and its screen's
  // child (a grandchild of pmtool) has ended with the run.
  const auto hangs = [](const char* what, const char* name, const char* binary, const char* step) {
    return Case{what,
                [name, binary](const std::string& dir) {
                  onlyBundle(name, binary);
                  EXPECT_TRUE(pm::test::writeFile(pm::SettingsFile::path(), limitSettings()));
                  std::string id = name;
                  std::replace(id.begin(), id.end(), '_', '-');
                  return std::vector<std::string>{"ofx", "render", "org.plovermark.test." + id, fourPixelPng(dir),
                                                  dir + "/out.tif"};
                },
                1,
                [name, binary, step](const std::string&) {
                  std::string id = name;
                  std::replace(id.begin(), id.end(), '_', '-');
                  const fs::path laid = fs::path(std::getenv("XDG_DATA_HOME")) / "OFX" / "Plugins" /
                                        (std::string(name) + ".ofx.bundle") / "Contents" / "Linux-x86-64" /
                                        fs::path(binary).filename();
                  return "pmtool: plugin 'org.plovermark.test." + id + "' not found (the scan refused " +
                         laid.string() + ": it did not answer in " + step + " within " +
                         std::to_string(kLimitSeconds) + " s)\n";
                },
                nullptr,
                [name](const std::string& dir) {
                  EXPECT_EQ(pm::test::namesIn(dir), std::vector<std::string>{"in.png"});
                  EXPECT_FALSE(aProcessNames(std::string("/") + name + ".ofx"))
                      << "a screen outlived the run";
                }};
  };
  const std::vector<Case> cases = {
      {"a render through a plug-in that calls exit in Render",
       [](const std::string& dir) {
         onlyBundle("exit_render", PM_OFX_EXIT_RENDER);
         return std::vector<std::string>{"ofx", "render", "org.plovermark.test.exit-render",
                                         fourPixelPng(dir), dir + "/out.tif"};
       },
       1,
       [](const std::string&) {
         return "pmtool: ofx render: plug-in 'org.plovermark.test.exit-render' ended the render's process in "
                "OfxImageEffectActionRender (exit status 0) before the result was written\n";
       },
       nullptr, noPicture},
      {"a render through a plug-in that takes memory without end",
       [pmtool](const std::string& dir) {
         onlyBundle("hog_render", PM_OFX_HOG_RENDER);
         EXPECT_TRUE(pm::test::writeFile(pm::SettingsFile::path(), limitSettings()));
         return std::vector<std::string>{"env",
                                         "PM_DEV_OFX_MEMORY_MB=640",
                                         pmtool,
                                         "ofx",
                                         "render",
                                         "org.plovermark.test.hog-render",
                                         fourPixelPng(dir),
                                         dir + "/out.tif"};
       },
       1,
       [](const std::string&) {
         return "pmtool: ofx render: plug-in 'org.plovermark.test.hog-render' is refused: its render used "
                "more "
                "than 640 MB of memory\n";
       },
       nullptr, noPicture},
      hangs("a render through a binary that hangs while it loads", "hang_load", PM_OFX_HANG_LOAD, "dlopen"),
      hangs("a render through a binary that hangs in its count", "hang_count", PM_OFX_HANG_COUNT,
            "OfxGetNumberOfPlugins"),
      {"the list with a binary that claims two billion plug-ins",
       [](const std::string&) {
         onlyBundle("claim_many", PM_OFX_CLAIM_MANY);
         return std::vector<std::string>{"ofx", "list"};
       },
       0,
       [](const std::string&) { return std::string(); },
       "/claim_many.ofx\tRefused: it claims 2000000000 plug-ins, more than the 1024 taken from one binary\n",
       {}},
      {"the list with a plug-in that calls exit in Describe",
       [](const std::string&) {
         onlyBundle("exit_describe", PM_OFX_EXIT_DESCRIBE);
         return std::vector<std::string>{"ofx", "list"};
       },
       0,
       [](const std::string&) { return std::string(); },
       "org.plovermark.test.exit-describe\tRefused: it ended its process in OfxActionDescribe (exit status "
       "0)\n",
       {}},
      {"the parameters of a plug-in that hangs in its description",
       [](const std::string&) {
         onlyBundle("hang_describe", PM_OFX_HANG_DESCRIBE);
         EXPECT_TRUE(pm::test::writeFile(pm::SettingsFile::path(), limitSettings()));
         return std::vector<std::string>{"ofx", "describe", "org.plovermark.test.hang-describe"};
       },
       1,
       [within](const std::string&) {
         return "pmtool: ofx describe: plug-in 'org.plovermark.test.hang-describe' is refused: it did not "
                "answer "
                "in OfxActionDescribe" +
                within + "\n";
       },
       nullptr, [](const std::string&) { EXPECT_FALSE(aProcessNames("/hang_describe.ofx")); }},
      {"the parameters of a plug-in that is not there",
       [](const std::string&) {
         onlyBundle("exit_render", PM_OFX_EXIT_RENDER);
         return std::vector<std::string>{"ofx", "describe", "org.absent"};
       },
       1,
       [](const std::string&) { return "pmtool: ofx describe: plugin 'org.absent' not found\n"; },
       nullptr,
       {}},
  };
  runCases(cases);
}
#endif
// A settings folder on a file system of its own, in this thread's own mount namespace (so the
// mounts go with the test, however it ends, and no other process sees them): a small tmpfs
// holding plovermark/settings.json, then made read-only or filled to its last byte.
class SettingsMount {
public:
  enum Kind { readOnly, full };

  // Empty on success, else why this process cannot mount here.
  std::string make(Kind kind) {
    dir_ = pm::test::makeTempDir("mount");
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("making / private: ") + std::strerror(errno);
    if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k") != 0)
      return std::string("mounting a tmpfs: ") + std::strerror(errno);
    mounted_ = true;
    fs::create_directories(dir_ + "/plovermark");
    if (!pm::test::writeFile(settings(), kSettings)) return "the settings file could not be laid";
    if (kind == readOnly) {
      if (mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return std::string("remounting read-only: ") + std::strerror(errno);
    } else {
      // Filled until the file system refuses another byte.
      const int fd = open((dir_ + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
      const std::string block(4096, 'f');
      while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
      }
      while (fd >= 0 && write(fd, block.data(), 1) > 0) {
      }
      if (fd >= 0) close(fd);
    }
    return {};
  }
  ~SettingsMount() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  const std::string& dir() const { return dir_; }
  std::string settings() const { return dir_ + "/plovermark/settings.json"; }

private:
  std::string dir_;
  bool mounted_ = false;
};

// A change of the settings that cannot be written, on a read-only file system and on a full
// one: pmtool says why and exits 1, and the file is as it was.
TEST(PmtoolRefusals, SettingsThatCannotBeSavedAreSaidAndTheFileKept) {
  const std::string pmtool = pm::test::binPath("pmtool");
  const struct {
    SettingsMount::Kind kind;
    const char* reason;
  } mounts[] = {
      {SettingsMount::readOnly, "cannot create a temporary file beside settings.json: Read-only file system"},
      {SettingsMount::full, "cannot write settings.json: No space left on device"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"settings", "set", "KQShowSubfolders", "true"},
      {"settings", "remove", "kept"},
      {"defaults", "set", "KQShowSubfolders", "true"},
      {"defaults", "remove", "kept"},
  };
  for (const auto& m : mounts) {
    SettingsMount mount;
    if (const std::string why = mount.make(m.kind); !why.empty())
      GTEST_SKIP() << "a file system of its own cannot be mounted here (" << why << ")";
    for (const auto& command : commands) {
      SCOPED_TRACE(command[0] + " " + command[1] +
                   (m.kind == SettingsMount::full ? " on a full disk" : " read-only"));
      std::vector<std::string> argv = {"env", "XDG_CONFIG_HOME=" + mount.dir(), pmtool};
      argv.insert(argv.end(), command.begin(), command.end());
      std::string out, err;
      EXPECT_EQ(pm::test::run(argv, &out, {}, &err), 1) << out << err;
      EXPECT_EQ(err, "pmtool: " + command[0] + ": the change was not saved to " + mount.settings() + ": " +
                         m.reason + "\n");
      EXPECT_EQ(out, "");
      EXPECT_EQ(pm::test::readFile(mount.settings()), kSettings);
      EXPECT_EQ(pm::test::namesIn(mount.dir() + "/plovermark"), std::vector<std::string>{"settings.json"});
    }
  }
}

} // namespace pmtool_refusals_test
