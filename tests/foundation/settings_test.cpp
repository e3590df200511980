// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: loading, sorted saves, read-only on unreadable files, failed saves,
// and saves interrupted by killing the process.
#include "foundation/atomic_write.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/settings_file.h"
#include "tests/foundation/folder_listing.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using pm::test::listFolder;
using vxjson::JsonValue;

namespace {

ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The log's text since `from` bytes (the log only grows).
std::string logSince(size_t from) {
  const std::string all = pm::test::readFile(pm::log::filePath());
  return from < all.size() ? all.substr(from) : std::string();
}

size_t logSize() {
  return pm::test::readFile(pm::log::filePath()).size();
}

} // namespace

TEST(Settings, FirstSetCreatesFolderAndSevenByteFile) {
  const std::string path = pm::SettingsFile::path();
  ASSERT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")) + "/plovermark/settings.json", path);
  EXPECT_FALSE(pm::SettingsFile::get("a"));
  pm::SettingsFile::set("a", JsonValue::fromNumber(1));
  EXPECT_EQ("{\"a\":1}", pm::test::readFile(path));
  JsonValue v;
  ASSERT_TRUE(pm::SettingsFile::get("a", &v));
  EXPECT_EQ(JsonValue::fromNumber(1), v);
  EXPECT_EQ((std::vector<std::string>{"settings.json"}), listFolder(path.substr(0, path.rfind('/'))));
}

TEST(Settings, LoadingDecidesWhetherTheFileIsWritten) {
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    const char* name;
    const char* before; // null: no file
    bool directory;     // settings.json is a folder
    bool writable;
    const char* after;  // the file after set("k", true); null: as before
    const char* logged; // the line logged while loading; null: none
  } cases[] = {
      {"absent", nullptr, false, true, "{\"k\":true}", nullptr},
      {"object", "{\"b\":{\"z\":1,\"y\":[2]},\"a\":1}", false, true,
       "{\"a\":1,\"b\":{\"y\":[2],\"z\":1},\"k\":true}", nullptr},
      {"bom", "\xEF\xBB\xBF{\"a\":\"x\"}", false, true, "{\"a\":\"x\",\"k\":true}", nullptr},
      {"empty", "", false, false, nullptr,
       "[settings] settings.json non leggibile (fine prematura (offset 0)): le impostazioni restano in "
       "memoria e il "
       "file non si tocca\n"},
      {"array", "[1,2]", false, false, nullptr,
       "[settings] settings.json non leggibile (): le impostazioni restano in memoria e il file non si "
       "tocca\n"},
      {"cut short", "{\"a\":1,\"b\":", false, false, nullptr,
       "[settings] settings.json non leggibile (fine prematura (offset 11)): le impostazioni restano in "
       "memoria e il "
       "file non si tocca\n"},
      {"folder", nullptr, true, false, nullptr,
       "[settings] settings.json non leggibile (not a regular file): le impostazioni restano in memoria e il "
       "file non si "
       "tocca\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = pm::test::makeTempDir();
    const std::string path = dir + "/settings.json";
    if (c.before) {
      ASSERT_TRUE(pm::test::writeFile(path, c.before));
    }
    if (c.directory) {
      ASSERT_EQ(0, mkdir(path.c_str(), 0700));
    }
    const size_t logStart = logSize();
    pm::SettingsStore store([path] { return path; });
    EXPECT_FALSE(store.get("k"));
    EXPECT_EQ(c.writable, store.writable());
    store.set("k", JsonValue::fromBool(true));
    EXPECT_TRUE(store.get("k")); // read-only stores keep changes in memory
    if (!c.directory) {
      EXPECT_EQ(c.after ? c.after : c.before, pm::test::readFile(path));
    }
    EXPECT_EQ(std::vector<std::string>{"settings.json"}, listFolder(dir)) << "no temporary is left";
    const std::string log = logSince(logStart);
    if (c.logged) {
      ASSERT_GE(log.size(), 25u);
      EXPECT_EQ(c.logged, log.substr(25)) << log; // after the time stamp and its space
    } else {
      EXPECT_EQ("", log);
    }
  }
}

TEST(Settings, SavesSortedAndRemovesOnlyWhatIsThere) {
  const std::string dir = pm::test::makeTempDir();
  const std::string path = dir + "/settings.json";
  pm::SettingsStore store([path] { return path; });
  store.set("b", JsonValue::fromString("B"));
  store.set("a", JsonValue::fromNumber(0.5));
  JsonValue nested;
  nested.set("y", JsonValue::fromBool(false));
  nested.set("x", JsonValue::null());
  store.set("c", nested);
  store.set("b", JsonValue::fromNumber(2)); // rewritten even when only the value changes
  EXPECT_EQ("{\"a\":0.5,\"b\":2,\"c\":{\"x\":null,\"y\":false}}", pm::test::readFile(path));

  const ino_t before = inodeOf(path);
  store.remove("absent");
  EXPECT_EQ(before, inodeOf(path)) << "removing an absent key does not save";
  store.remove("b");
  EXPECT_NE(before, inodeOf(path));
  EXPECT_EQ("{\"a\":0.5,\"c\":{\"x\":null,\"y\":false}}", pm::test::readFile(path));
  EXPECT_TRUE(store.get("a", nullptr));
  EXPECT_FALSE(store.get("b", nullptr));
}

// A key that is not UTF-8 would make a file JSON readers refuse: refused, nothing changes. A value's
// bytes are kept as they are (a folder's name may be any bytes).
TEST(Settings, AKeyThatIsNotUtf8IsRefusedAndTheFileKeptAsItIs) {
  const std::string dir = pm::test::makeTempDir();
  const std::string path = dir + "/settings.json";
  pm::SettingsStore store([path] { return path; });
  ASSERT_TRUE(store.set("a", JsonValue::fromNumber(1)));
  const ino_t before = inodeOf(path);
  const size_t logStart = logSize();
  for (const char* key : {"KQ\xff\xfe", "\xed\xa0\x80", "cut\xc3"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(store.set(key, JsonValue::fromNumber(2)));
    EXPECT_FALSE(store.get(key));
  }
  EXPECT_EQ(before, inodeOf(path)) << "nothing was saved";
  EXPECT_EQ("{\"a\":1}", pm::test::readFile(path));
  EXPECT_NE(logSince(logStart).find("[settings] a key that is not valid UTF-8 is refused"),
            std::string::npos);
  ASSERT_TRUE(store.set("folder", JsonValue::fromString("/media/card/F\xf6to")));
  EXPECT_EQ("{\"a\":1,\"folder\":\"/media/card/F\xf6to\"}", pm::test::readFile(path));
}

namespace {

pm::AtomicWriteStep gFailingStep;
int failStep(pm::AtomicWriteStep step, size_t*) {
  return step == gFailingStep ? EIO : 0;
}

} // namespace

// Each failed save leaves the file and no temporary, is said by saveFailure() (after the queued
// write, with write-behind), and the next change writes everything.
TEST(Settings, FailedSavesKeepTheFileSayWhyAndRetryNextTime) {
  const struct {
    pm::AtomicWriteStep step;
    bool logged;
    const char* failure;
  } cases[] = {
      {pm::AtomicWriteStep::CreateTemp, false,
       "cannot create a temporary file beside settings.json: Input/output error"},
      {pm::AtomicWriteStep::Write, true, "cannot write settings.json: Input/output error"},
      {pm::AtomicWriteStep::Sync, true, "cannot flush settings.json: Input/output error"},
      {pm::AtomicWriteStep::Rename, true, "cannot replace settings.json: Input/output error"},
  };
  for (const bool behind : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.failure) + (behind ? ", written behind" : ""));
      const std::string dir = pm::test::makeTempDir();
      const std::string path = dir + "/settings.json";
      pm::SettingsStore store([path] { return path; });
      store.setWriteBehind(behind);
      store.set("a", JsonValue::fromNumber(1));
      store.flush();
      EXPECT_EQ(store.saveFailure(), "");
      const size_t logStart = logSize();
      gFailingStep = c.step;
      pm::setAtomicWriteFaultHook(failStep);
      store.set("b", JsonValue::fromNumber(2));
      store.flush();
      pm::setAtomicWriteFaultHook(nullptr);
      EXPECT_EQ(store.saveFailure(), c.failure);
      EXPECT_EQ("{\"a\":1}", pm::test::readFile(path));
      EXPECT_EQ((std::vector<std::string>{"settings.json"}), listFolder(dir));
      const std::string log = logSince(logStart);
      EXPECT_EQ(c.logged, log.find("[settings] settings.json non scritto\n") != std::string::npos) << log;
      EXPECT_TRUE(store.get("b"));
      pm::setAtomicWriteFaultHook(failStep);
      store.remove("a");
      store.flush();
      pm::setAtomicWriteFaultHook(nullptr);
      EXPECT_EQ(store.saveFailure(), c.failure) << "a removal that is not saved is said too";
      store.set("c", JsonValue::fromNumber(3));
      store.flush();
      EXPECT_EQ(store.saveFailure(), "");
      EXPECT_EQ("{\"b\":2,\"c\":3}", pm::test::readFile(path));
    }
  }
}

TEST(Settings, SaveRecreatesAMissingFolder) {
  const std::string dir = pm::test::makeTempDir() + "/deeper/plovermark";
  const std::string path = dir + "/settings.json";
  pm::SettingsStore store([path] { return path; });
  store.set("a", JsonValue::fromNumber(1));
  EXPECT_EQ("{\"a\":1}", pm::test::readFile(path));
  ASSERT_EQ(0, unlink(path.c_str()));
  ASSERT_EQ(0, rmdir(dir.c_str()));
  store.set("b", JsonValue::fromNumber(2));
  EXPECT_EQ("{\"a\":1,\"b\":2}", pm::test::readFile(path));
}

TEST(Settings, AFolderThatCannotBeMadeIsSaid) {
  const std::string dir = pm::test::makeTempDir();
  const std::string path = dir + "/plovermark/settings.json";
  pm::SettingsStore store([path] { return path; });
  EXPECT_FALSE(store.get("a")); // loaded: no file yet
  ASSERT_TRUE(pm::test::writeFile(dir + "/plovermark", "x"));
  store.set("a", JsonValue::fromNumber(1));
  EXPECT_EQ(store.saveFailure(), "cannot create the folder " + dir + "/plovermark: Not a directory");
  EXPECT_TRUE(store.get("a"));
  EXPECT_EQ(pm::test::readFile(dir + "/plovermark"), "x");
}

TEST(Settings, NoPathMeansMemoryOnly) {
  pm::SettingsStore store([] { return std::string(); });
  store.set("a", JsonValue::fromNumber(1));
  EXPECT_TRUE(store.get("a"));
  EXPECT_FALSE(store.writable());
}

TEST(SettingsTool, GetSetRemoveAndJson) {
  const std::string tool = pm::test::binPath("pmtool");
  const std::string path = std::string(std::getenv("XDG_CONFIG_HOME")) + "/plovermark/settings.json";
  std::string out;
  EXPECT_EQ(0, pm::test::run({tool, "settings", "set", "a", "1"}, &out)) << out;
  EXPECT_EQ("{\"a\":1}", pm::test::readFile(path));
  EXPECT_EQ(0, pm::test::run({tool, "settings", "set", "b", "{\"y\":1,\"x\":[true]}"}, &out)) << out;
  EXPECT_EQ(0, pm::test::run({tool, "settings", "get", "b"}, &out));
  EXPECT_EQ("{\"x\":[true],\"y\":1}\n", out);
  EXPECT_EQ(1, pm::test::run({tool, "settings", "set", "c", "1.2.3"}, &out));
  EXPECT_EQ("pmtool: settings: the value is not JSON: something that is not a JSON value at line 1, column 1 "
            "(byte offset 0, '1')\n",
            out);
  EXPECT_EQ(0, pm::test::run({tool, "settings", "remove", "a"}, &out));
  EXPECT_EQ(1, pm::test::run({tool, "settings", "get", "a"}, &out));
  EXPECT_EQ("{\"b\":{\"x\":[true],\"y\":1}}", pm::test::readFile(path));

  EXPECT_EQ(0, pm::test::run({tool, "json", "--sort"}, &out, " {\"b\": 1e20, \"a\": \"\\u00e9\"} "));
  EXPECT_EQ("{\"a\":\"\xC3\xA9\",\"b\":100000000000000000000}\n", out);
  EXPECT_EQ(0, pm::test::run({tool, "json"}, &out, "{\"b\":1,\"a\":2}"));
  EXPECT_EQ("{\"b\":1,\"a\":2}\n", out);
  EXPECT_EQ(1, pm::test::run({tool, "json"}, &out, "[1,]"));
  EXPECT_EQ("pmtool: json: valore non riconosciuto (offset 3)\n", out);
}

// A damaged settings file: every verb says what is wrong with it and where, never that a key is
// missing, and leaves the file byte for byte as it was.
TEST(SettingsTool, ADamagedFileIsNamedWithItsFaultAndLeftAlone) {
  const std::string tool = pm::test::binPath("pmtool");
  const std::string dir = std::string(std::getenv("XDG_CONFIG_HOME")) + "/plovermark";
  const std::string path = dir + "/settings.json";
  ::mkdir(dir.c_str(), 0700);
  struct Case {
    const char* what;
    std::string bytes;
    std::string fault; // after "<path> cannot be read as settings (left as it is): "
  };
  const Case cases[] = {
      {"cut in a key", "{\"PMConsentAnswered\":true,\"ShowWel",
       "a string that is never closed where the file ends, at line 1, column 35 (byte offset 34)"},
      {"cut after a line break", "{\n  \"PMConsentAnswered\": true,\n  \"ShowWelcomeAtLaunch\": ",
       "the text ends before the value is complete where the file ends, at line 3, column 26 (byte offset "
       "56)"},
      {"empty", "", "the file is empty"},
      {"NUL bytes after the object", std::string("{\"PMConsentAnswered\":true}\0\0\0\0", 30),
       "more text after the value at line 1, column 27 (byte offset 26, a NUL byte)"},
      {"NUL bytes only", std::string(16, '\0'),
       "something that is not a JSON value at line 1, column 1 (byte offset 0, a NUL byte)"},
      {"nested 200,000 deep", std::string(200000, '['),
       "values nested more than 64 levels deep at line 1, column 66 (byte offset 65, '[')"},
      {"an array, not an object", "[1,2]", "it holds JSON that is not an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(pm::test::writeFile(path, c.bytes));
    const std::string said =
        "pmtool: settings: " + path + " cannot be read as settings (left as it is): " + c.fault + "\n";
    const std::vector<std::vector<std::string>> verbs = {
        {"get", "PMConsentAnswered"}, {"set", "PMConsentAnswered", "true"}, {"remove", "PMConsentAnswered"}};
    for (const std::vector<std::string>& verb : verbs) {
      SCOPED_TRACE(verb[0]);
      std::vector<std::string> argv = {tool, "settings"};
      argv.insert(argv.end(), verb.begin(), verb.end());
      std::string out;
      EXPECT_EQ(1, pm::test::run(argv, &out));
      EXPECT_EQ(said, out);
      EXPECT_EQ(c.bytes, pm::test::readFile(path));
    }
  }
  ::unlink(path.c_str());
}

TEST(SettingsTool, KilledSavesNeverLeaveABrokenFileOrBlockTheNext) {
  const std::string tool = pm::test::binPath("pmtool");
  const std::string dir = std::string(std::getenv("XDG_CONFIG_HOME")) + "/plovermark";
  const std::string path = dir + "/settings.json";
  std::mt19937 rng(1234);
  int leftTemporaries = 0;
  for (int round = 0; round < 50; ++round) {
    // Many saves of a sizeable file, so that the kill lands inside one.
    const std::string count = "100000", bytes = std::to_string(50000 + round * 1000);
    std::vector<char*> argv = {const_cast<char*>(tool.c_str()),  const_cast<char*>("settings"),
                               const_cast<char*>("set-many"),    const_cast<char*>(count.c_str()),
                               const_cast<char*>(bytes.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(0, posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ));
    usleep(useconds_t(20000 + rng() % 80000)); // a kill at a random moment of the saves
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));

    const std::vector<std::string> names = listFolder(dir);
    leftTemporaries += int(names.size() > 1);
    if (std::find(names.begin(), names.end(), "settings.json") != names.end()) {
      JsonValue v;
      std::string error;
      ASSERT_TRUE(vxjson::parse(pm::test::readFile(path), &v, &error)) << "round " << round << ": " << error;
      ASSERT_EQ(JsonValue::Kind::Object, v.kind);
    }
    std::string out;
    ASSERT_EQ(0, pm::test::run({tool, "settings", "set", "after", std::to_string(round)}, &out)) << out;
    ASSERT_EQ((std::vector<std::string>{"settings.json"}), listFolder(dir)) << "round " << round;
    JsonValue v;
    ASSERT_TRUE(vxjson::parse(pm::test::readFile(path), &v));
    ASSERT_NE(nullptr, v.find("after"));
    EXPECT_EQ(double(round), v.find("after")->number);
  }
  // Not asserted (timing decides), but shown: how often a kill left a temporary to clean up.
  std::printf("kills that left a temporary behind: %d of 50\n", leftTemporaries);
}
