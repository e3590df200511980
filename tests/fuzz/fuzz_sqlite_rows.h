// SPDX-License-Identifier: GPL-3.0-or-later
// Rows for the fuzz targets of the program's SQLite databases: a text of one row a line,
// "<table>[:<column>,...]" then the values, each after a tab, inserted into a database the store
// has just made, so that its readers meet values of any type in any column. A value is "~" for
// NULL, "#<integer>", "%<real>", "!<hex bytes>" for a blob, else the text itself. Table and column
// names are plain identifiers; a row SQLite refuses (a constraint, a count that does not match)
// is left out.
#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz_sqlite_rows {

inline bool identifier(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

inline void bindValue(sqlite3_stmt* statement, int index, std::string_view value) {
  if (value == "~") {
    sqlite3_bind_null(statement, index);
  } else if (!value.empty() && value[0] == '#') {
    sqlite3_bind_int64(statement, index, std::strtoll(std::string(value.substr(1)).c_str(), nullptr, 10));
  } else if (!value.empty() && value[0] == '%') {
    sqlite3_bind_double(statement, index, std::strtod(std::string(value.substr(1)).c_str(), nullptr));
  } else if (!value.empty() && value[0] == '!') {
    std::string bytes;
    for (size_t i = 1; i + 1 < value.size(); i += 2)
      bytes.push_back(char(std::strtoul(std::string(value.substr(i, 2)).c_str(), nullptr, 16)));
    sqlite3_bind_blob(statement, index, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_text(statement, index, value.data(), int(value.size()), SQLITE_TRANSIENT);
  }
}

// Inserts the rows of text; returns how many SQLite took.
inline int insertRows(sqlite3* db, std::string_view text, size_t maxRows = 256) {
  int inserted = 0;
  size_t rows = 0;
  for (size_t at = 0; at < text.size() && rows < maxRows; ++rows) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
      const size_t tab = line.find('\t', start);
      fields.push_back(
          line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (fields.size() < 2 || fields.size() > 65) continue;
    const std::string_view head = fields[0];
    const size_t colon = head.find(':');
    const std::string_view table = head.substr(0, colon);
    if (!identifier(table)) continue;
    std::string sql = "INSERT INTO " + std::string(table);
    if (colon != std::string_view::npos) {
      std::string columns;
      bool good = true;
      for (size_t start = colon + 1;;) {
        const size_t comma = head.find(',', start);
        const std::string_view column =
            head.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        good = good && identifier(column);
        columns += (columns.empty() ? "" : ",") + std::string(column);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
      if (!good) continue;
      sql += " (" + columns + ")";
    }
    sql += " VALUES (";
    for (size_t i = 1; i < fields.size(); ++i) sql += i == 1 ? "?" : ",?";
    sql += ")";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      sqlite3_finalize(statement);
      continue;
    }
    for (size_t i = 1; i < fields.size(); ++i) bindValue(statement, int(i), fields[i]);
    if (sqlite3_step(statement) == SQLITE_DONE) ++inserted;
    sqlite3_finalize(statement);
  }
  return inserted;
}

} // namespace fuzz_sqlite_rows
