// SPDX-License-Identifier: GPL-3.0-or-later
// The statement holder of the search index's operations: prepared at the start of a call and
// finalized on every way out, or taken from the store's cache and handed back reset with its
// bindings cleared. A statement that failed to prepare is null; binding and stepping it do
// nothing, so that part of the operation has no effect.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace pm::search::sql {

class Statement {
public:
  Statement(sqlite3* db, const std::string& sql) {
    if (db && sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
    }
  }
  // A statement the store keeps prepared (SearchIndex::cachedStatement): not finalized here.
  struct Cached {};
  Statement(Cached, sqlite3_stmt* stmt) : stmt_(stmt), owned_(false) {}
  ~Statement() {
    if (owned_) {
      sqlite3_finalize(stmt_);
    } else if (stmt_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

  // Texts are copied by SQLite (transient), so the caller's strings may go at once.
  void text(int index, const std::string& value) {
    if (stmt_) sqlite3_bind_text(stmt_, index, value.c_str(), -1, SQLITE_TRANSIENT);
  }
  // A constant of the program (kind names), kept alive by the program itself.
  void staticText(int index, const char* value) {
    if (stmt_) sqlite3_bind_text(stmt_, index, value, -1, SQLITE_STATIC);
  }
  void integer(int index, int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
  }
  void real(int index, double value) {
    if (stmt_) sqlite3_bind_double(stmt_, index, value);
  }
  void null(int index) {
    if (stmt_) sqlite3_bind_null(stmt_, index);
  }
  void blob(int index, const void* data, size_t bytes) {
    if (!stmt_) return;
    if (bytes == 0)
      sqlite3_bind_null(stmt_, index);
    else
      sqlite3_bind_blob(stmt_, index, data, static_cast<int>(bytes), SQLITE_TRANSIENT);
  }
  void optionalText(int index, const std::optional<std::string>& value) {
    if (value)
      text(index, *value);
    else
      null(index);
  }
  void optionalReal(int index, const std::optional<double>& value) {
    if (value)
      real(index, *value);
    else
      null(index);
  }
  void optionalInteger(int index, const std::optional<int64_t>& value) {
    if (value)
      integer(index, *value);
    else
      null(index);
  }

  // SQLITE_ROW, SQLITE_DONE or an error; SQLITE_MISUSE for a null statement.
  int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }
  void reset() {
    if (stmt_) sqlite3_reset(stmt_);
  }
  // One step then a reset; true when it ran to its end.
  bool run() {
    const int rc = step();
    reset();
    return rc == SQLITE_DONE;
  }

  // Columns of the current row.
  bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::string columnText(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!text) return {};
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  std::optional<std::string> columnOptionalText(int column) const {
    if (isNull(column)) return std::nullopt;
    return columnText(column);
  }
  int64_t columnInteger(int column) const { return sqlite3_column_int64(stmt_, column); }
  double columnReal(int column) const { return sqlite3_column_double(stmt_, column); }
  // A blob of whole 32-bit floats (memory order); empty for NULL, other types, an empty blob or a
  // length that is not a multiple of 4.
  std::vector<float> columnFloats(int column) const {
    if (sqlite3_column_type(stmt_, column) != SQLITE_BLOB) return {};
    const void* data = sqlite3_column_blob(stmt_, column);
    const int bytes = sqlite3_column_bytes(stmt_, column);
    if (!data || bytes <= 0 || bytes % 4 != 0) return {};
    std::vector<float> out(static_cast<size_t>(bytes) / 4);
    std::memcpy(out.data(), data, static_cast<size_t>(bytes));
    return out;
  }

private:
  sqlite3_stmt* stmt_ = nullptr;
  bool owned_ = true;
};

// "Now" of the index's writes and of the vision cutoff: the clock's wall time in whole seconds.
double nowSeconds();

} // namespace pm::search::sql
