// SPDX-License-Identifier: GPL-3.0-or-later
// settings_get and settings_set on the real settings.json, read back with jq.
#include "foundation/atomic_write.h"
#include "foundation/settings_file.h"
#include "mcp/core_tools.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/support/test_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace pm::mcp {
namespace {

using vxjson::JsonValue;

std::string firstText(const ToolResult& r) {
  return r.content.empty() ? std::string() : r.content[0].text;
}

ToolResult call(const std::string& name, const std::string& arguments) {
  CoreTools tools;
  Outcome o = tools.call(name, Args(test::parseJson(arguments)), [](ToolResult) {});
  EXPECT_EQ(o.kind, Outcome::Kind::answered);
  return o.result;
}

ToolResult set(const std::string& key, const std::string& valueJson) {
  return call("settings_set",
              "{\"key\":" + JsonValue::fromString(key).dumpSorted() + ",\"value\":" + valueJson + "}");
}

// The key's value in settings.json as jq prints it ("null" when absent).
std::string stored(const std::string& key) {
  std::string out;
  const std::string command = "jq -c '.[\"" + key + "\"]' '" + pm::SettingsFile::path() + "' 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[512];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  ::pclose(p);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(CorePreferences, ListsTheChangeableOnes) {
  const ToolResult r = call("settings_get", "{}");
  ASSERT_EQ(r.content.size(), 2u);
  EXPECT_EQ(firstText(r).rfind("The 29 preferences settings_set knows", 0), 0u);
  const JsonValue rows = test::parseJson(r.content[1].text);
  ASSERT_EQ(rows.elements.size(), 29u);
  const JsonValue& sync = rows.elements[0];
  EXPECT_EQ(sync.getString("key"), "KQLibrarySyncEnabled");
  EXPECT_EQ(sync.getString("notOnWindows"), "the iCloud library sync is not in Plovermark for Linux");
  EXPECT_FALSE(sync.has("default"));
  EXPECT_EQ(sync.find("value")->kind, JsonValue::Kind::Null);
  EXPECT_EQ(rows.elements[21].getString("key"), "thumbnailSize");
  EXPECT_EQ(rows.elements[21].getString("default"), "280");
  EXPECT_EQ(rows.elements[21].getString("takes"), "a number in 50\u20261024");
  EXPECT_EQ(rows.elements[6].getString("takes"), "one of 0, 51200, 102400, 204800, 512000, 1048576");
  EXPECT_EQ(rows.elements[12].getString("takes"), "one of 0.80, 0.85, 0.90, 0.95, 0.98");

  EXPECT_EQ(firstText(call("settings_get", R"({"key":"thumbnailSize"})")),
            "thumbnailSize: not set (the app's default: 280); settings_set takes a number in 50\u20261024.");
  pm::SettingsFile::set("MainWindowWidth", JsonValue::fromNumber(1200));
  const ToolResult width = call("settings_get", R"({"key":"MainWindowWidth"})");
  EXPECT_EQ(firstText(width), "MainWindowWidth (integer), read only here:");
  EXPECT_EQ(test::parseJson(width.content[1].text).dumpSorted(),
            R"({"key":"MainWindowWidth","type":"integer","value":1200})");
}

TEST(CorePreferences, ChecksAndStoresEachKind) {
  struct Case {
    const char* key;
    const char* value;  // JSON
    const char* stored; // jq's answer afterwards; null: refused (and the key stays unset)
    const char* answer; // the whole answer, or a part of a refusal; may be null
  };
  const Case cases[] = {
      {"KQShowSubfolders", "true", "true",
       "View \u25b8 Show Photos in Subfolders: KQShowSubfolders unset \u2192 true."},
      {"KQSearchIndexingEnabled", "\"FALSE\"", "false", nullptr},
      {"KQSearchVisionEnabled", "0", nullptr, "takes true or false \u2014 got 0"},
      {"KQCacheMinBytes", "51200.00001", "51200", nullptr},
      {"KQCacheMinBytes", "\"51200 \"", nullptr, "takes one of 0, 51200"},
      {"KQCacheMinBytes", "51300", nullptr, nullptr},
      {"RawCMYKBlackGamma", "\" 2.5\"", "2.5", nullptr},
      {"thumbnailSize", "1024.5", nullptr, "takes a number in 50\u20261024 \u2014 got 1024.5"},
      {"thumbnailSize", "\"NaN\"", nullptr, nullptr},
      {"thumbnailSize", "1024", "1024", nullptr},
      {"AutoRotateConfidenceThreshold", "0.9", nullptr,
       "settings_set refused (nothing written): AutoRotateConfidenceThreshold \u2014 auto-rotate has no "
       "model on "
       "Linux yet."},
      {"RawDecoderEngine", "\"Classic\"", nullptr, "takes one of fennic, classic \u2014 got Classic"},
      {"RawDecoderEngine", "\"classic\"", "\"classic\"", nullptr},
      {"KQOpenWith.pdf", "\"plovermark\"", nullptr, "Plovermark's editor opens only images and RAW files"},
      {"KQOpenWith.raw", "\"plovermark\"", "", nullptr},
      {"KQOpenWith.images", "\" system \"", "", nullptr},
      {"WindowWidth", "3", nullptr,
       "settings_set refuses WindowWidth: only the keys settings_get lists without a key may be changed "
       "here. Use "
       "the menu or Settings for the rest."},
      {"", "3", nullptr, "settings_set refuses an empty key:"},
      {"ShowWelcomeAtLaunch", "null", nullptr, "settings_set needs a value (true or false)"},
  };
  for (const Case& k : cases) {
    const std::string before = stored(k.key);
    const ToolResult r = set(k.key, k.value);
    const std::string label = std::string(k.key) + " = " + k.value;
    if (!k.stored) {
      EXPECT_TRUE(r.isError) << label;
      EXPECT_EQ(stored(k.key), before) << label;
    } else {
      EXPECT_FALSE(r.isError) << label << ": " << firstText(r);
      if (*k.stored) EXPECT_EQ(stored(k.key), k.stored) << label;
    }
    if (k.answer) EXPECT_NE(firstText(r).find(k.answer), std::string::npos) << label << ": " << firstText(r);
  }
  EXPECT_EQ(firstText(call("settings_get", R"({"key":"KQCacheMinBytes"})")),
            "KQCacheMinBytes (integer), settings_set may change it: one of 0, 51200, 102400, 204800, 512000, "
            "1048576:");
}

TEST(CorePreferences, OpenWithTakesOnlyApplications) {
  const std::string folder = pm::test::makeTempDir("openwith");
  const std::string script = folder + "/viewer.sh";
  const std::string data = folder + "/notes.txt";
  ASSERT_TRUE(pm::test::writeFile(script, "#!/bin/sh\nexit 0\n"));
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  ASSERT_TRUE(pm::test::writeFile(data, "just text\n"));
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  ASSERT_TRUE(dataHome);
  std::filesystem::create_directories(std::string(dataHome) + "/applications");
  ASSERT_TRUE(
      pm::test::writeFile(std::string(dataHome) + "/applications/pm-test-viewer.desktop",
                          "[Desktop Entry]\nType=Application\nName=Test Viewer\nExec=" + script + " %F\n"));
  struct Case {
    std::string value;
    bool accepted;
  };
  const Case cases[] = {
      {data, false},   {folder, false}, {folder + "/missing", false}, {"nobody-has-this.desktop", false},
      {"gimp", false}, {script, true},  {"file://" + script, true},   {"pm-test-viewer.desktop", true},
  };
  for (const Case& k : cases) {
    const ToolResult r = set("KQOpenWith.vector", JsonValue::fromString(k.value).dumpSorted());
    EXPECT_EQ(!r.isError, k.accepted) << k.value << ": " << firstText(r);
    if (!k.accepted)
      EXPECT_EQ(firstText(r),
                "settings_set refused (nothing written): KQOpenWith.vector: no application at " + k.value +
                    " (system, or a desktop-file id, or the (absolute) path of an executable)");
  }
}

// A settings.json that cannot be read turns the store read-only: the change holds for this run
// and the answer says so, and the file stays as it was.
int failedStep(pm::AtomicWriteStep step, size_t*) {
  if (step == pm::AtomicWriteStep::CreateTemp) return EROFS; // a folder mounted read-only
  return 0;
}
int fullDisk(pm::AtomicWriteStep step, size_t*) {
  return step == pm::AtomicWriteStep::Write ? ENOSPC : 0;
}

// A change that the program keeps but cannot write is an error that says so, also when the
// write is queued behind the call as in the program; the next one that can be written is not.
TEST(CorePreferences, AChangeThatCannotBeSavedIsAnErrorThatSaysWhy) {
  pm::SettingsFile::instance().setWriteBehind(true);
  const struct {
    pm::AtomicWriteFaultHook hook;
    const char* reason;
  } faults[] = {
      {failedStep, "cannot create a temporary file beside settings.json: Read-only file system"},
      {fullDisk, "cannot write settings.json: No space left on device"},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.reason);
    const std::string before = stored("KQShowSubfolders");
    const std::string was = before == "true" ? "true" : "unset";
    pm::setAtomicWriteFaultHook(fault.hook);
    const ToolResult r = set("KQShowSubfolders", before == "true" ? "false" : "true");
    pm::setAtomicWriteFaultHook(nullptr);
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(firstText(r), "settings_set: View \u25b8 Show Photos in Subfolders: KQShowSubfolders " + was +
                                " \u2192 " + (before == "true" ? "false" : "true") +
                                " holds for this run only: settings.json could not be written (" +
                                fault.reason + ").");
    EXPECT_EQ(stored("KQShowSubfolders"), before);
    const ToolResult again = set("KQShowSubfolders", "true");
    EXPECT_FALSE(again.isError) << firstText(again);
    EXPECT_EQ(stored("KQShowSubfolders"), "true");
  }
  pm::SettingsFile::instance().setWriteBehind(false);
}

TEST(CorePreferencesDeathTest, UnreadableSettingsAreNotOverwritten) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string path = pm::SettingsFile::path();
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        if (!pm::test::writeFile(path, "{")) std::_Exit(2);
        const ToolResult r = set("KQShowSubfolders", "true");
        const bool noted = !r.isError && firstText(r) ==
                                             "View \u25b8 Show Photos in Subfolders: KQShowSubfolders unset "
                                             "\u2192 true. (kept for this run only: settings.json is not "
                                             "being written)";
        const bool kept = pm::test::readFile(path) == "{";
        std::_Exit(noted && kept ? 0 : (noted ? 3 : 4));
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace pm::mcp
