// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the search index's tests: a store in the test's folder with its log lines kept, a
// second raw SQLite connection to look at the file, file stubs, and a scoped time zone.
#pragma once

#include "search/search_index.h"
#include "tests/model/model_test_support.h"
#include "tests/support/test_support.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pm::search::testing {

// The log lines a store wrote; safe from any thread.
struct LogLines {
  std::mutex mutex;
  std::vector<std::string> lines;

  std::function<void(const std::string&)> sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(line);
    };
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(lines, {});
  }
  // The lines that contain the text.
  std::vector<std::string> containing(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) out.push_back(line);
    return out;
  }
};

inline SearchFileStub stub(const std::string& path, double mtime = 1000, int64_t size = 10,
                           const std::string& root = "") {
  SearchFileStub s;
  s.path = path;
  s.folder = root;
  s.modificationTime = mtime;
  s.size = size;
  return s;
}

// A raw connection to an index file, for looking at what the store wrote.
class RawDb {
public:
  explicit RawDb(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path;
      sqlite3_close(db_);
      db_ = nullptr;
    }
  }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  sqlite3* get() const { return db_; }
  bool exec(const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) ADD_FAILURE() << sql << ": " << (error ? error : "?");
    sqlite3_free(error);
    return rc == SQLITE_OK;
  }
  // Every row of the statement, its columns joined by "|" (NULL as "NULL").
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        if (i) row += '|';
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        row += text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(s, i))) : "NULL";
      }
      out.push_back(row);
    }
    sqlite3_finalize(s);
    return out;
  }
  // The first column of the first row, "" when there is none.
  std::string value(const std::string& sql) {
    const std::vector<std::string> r = rows(sql);
    return r.empty() ? std::string() : r.front();
  }
  int64_t number(const std::string& sql) { return std::atoll(value(sql).c_str()); }

private:
  sqlite3* db_ = nullptr;
};

// A store on a file in a fresh folder of the test.
class IndexTest : public ::testing::Test {
protected:
  std::string folder = pm::test::makeTempDir("search-index");
  std::string dbPath = folder + "/search.sqlite";
  LogLines log;
  std::unique_ptr<SearchIndex> index;

  SearchIndex& open(std::function<std::string(const std::string&)> mountPointOf = {}, bool readOnly = false) {
    index.reset();
    SearchIndex::Config config;
    config.databasePath = dbPath;
    config.mountPointOf = std::move(mountPointOf);
    config.log = log.sink();
    config.readOnly = readOnly;
    index = std::make_unique<SearchIndex>(std::move(config));
    return *index;
  }
  void SetUp() override { open(); }
  void TearDown() override { setSearchIndexFaultHook(nullptr); }

  // Writes metadata with just what a test needs on top of the record's defaults.
  void writeMeta(const std::string& path, const SearchMetaRecord& record) {
    index->writeMetadata({{path, record}});
  }
  // The columns (an SQL expression) of a path's row, read through a connection of the test's own.
  std::string rowOf(const std::string& path, const std::string& columns) {
    RawDb raw(dbPath);
    return raw.value("SELECT " + columns + " FROM images WHERE path = '" + path + "'");
  }
  // Sets columns of a path's row behind the store's back ("stages = 1, vision_at = 5").
  void setColumns(const std::string& path, const std::string& assignments) {
    RawDb raw(dbPath);
    raw.exec("UPDATE images SET " + assignments + " WHERE path = '" + path + "'");
  }
};

// A store on the test clock, whose wall time ("now" of the store, in whole seconds: 1.7e9)
// moves only when the test advances it.
class ClockedIndexTest : public IndexTest {
protected:
  pm::model::testing::FakeClock clock{1000.0, 1.7e9 + 0.75};
  pm::model::testing::ScopedClock scoped{clock};
};

// Sets TZ for the scope (the test process's default is UTC).
class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
};

// The photos of tests/data/ocr/light (made by its make_photos.sh) and the word printed on each, as
// printed; seven.jpg holds a lone digit.
struct LightTextPhoto {
  const char* file;
  const char* word;
};
inline constexpr LightTextPhoto kLightTextPhotos[] = {
    {"meadow.jpg", "MEADOW"}, {"summit.jpg", "SUMMIT"}, {"river.jpg", "RIVER"},   {"dawn.jpg", "DAWN"},
    {"jetty.jpg", "JETTY"},   {"boats.jpg", "BOATS"},   {"autumn.jpg", "AUTUMN"}, {"alone.jpg", "ALONE"},
    {"forest.jpg", "FOREST"}, {"seven.jpg", "7"},
};

} // namespace pm::search::testing
