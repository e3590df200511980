// SPDX-License-Identifier: GPL-3.0-or-later
// The table of MCP tools: one row per tool (its family, name, typed descriptor and handler), from
// which tools/list, the catalogue's order, the dispatch of a call and describe_app are made.
//
// Rows are plain data built once; the table is read on the UI thread.
#pragma once

#include "foundation/json.h"
#include "mcp/args.h"
#include "mcp/tool_result.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace pm::mcp {

using Respond = std::function<void(ToolResult)>;

// ---- The input schema, typed

// One JSON Schema value as the tools use them: a type (or a choice of schemas), its text, its
// allowed values and its bounds.
struct ToolSchema {
  enum class Type : int32_t { none, string, integer, number, boolean, array, object };
  Type type = Type::none;
  std::string description;
  std::vector<std::string> textChoices; // "enum" of a string
  std::vector<int64_t> integerChoices;  // "enum" of an integer
  bool hasMinimum = false, hasMaximum = false;
  double minimum = 0, maximum = 0;
  std::string pattern;
  int64_t maxLength = 0;                   // of a string, in bytes; 0: none
  std::vector<ToolSchema> anyOf;           // a value matching any of these
  std::shared_ptr<const ToolSchema> items; // of an array

  // Bounds and limits, chained on a schema just made: integerSchema("Stars").between(0, 5).
  ToolSchema atLeast(double x) && {
    hasMinimum = true;
    minimum = x;
    return std::move(*this);
  }
  ToolSchema atMost(double x) && {
    hasMaximum = true;
    maximum = x;
    return std::move(*this);
  }
  ToolSchema between(double low, double high) && { return std::move(*this).atLeast(low).atMost(high); }
  ToolSchema matching(std::string regex) && {
    pattern = std::move(regex);
    return std::move(*this);
  }
  ToolSchema upTo(int64_t bytes) && {
    maxLength = bytes;
    return std::move(*this);
  }

  vxjson::JsonValue json() const;
};

ToolSchema textSchema(std::string description = {});
ToolSchema integerSchema(std::string description = {});
ToolSchema numberSchema(std::string description = {});
ToolSchema booleanSchema(std::string description = {});
ToolSchema objectSchema(std::string description = {});
ToolSchema arraySchema(ToolSchema items, std::string description = {});
// A string among these values.
ToolSchema choiceSchema(std::vector<std::string> values, std::string description = {});
// An integer among these values.
ToolSchema integerChoiceSchema(std::vector<int64_t> values, std::string description = {});
ToolSchema anyOfSchema(std::vector<ToolSchema> choices, std::string description = {});
// One photo's path or a list of them (the photo tools' `paths`).
ToolSchema pathOrPathsSchema(std::string description);

// One argument of a tool.
struct ToolParam {
  std::string name;
  ToolSchema schema;
  bool required = false;
};
ToolParam optional(std::string name, ToolSchema schema);
ToolParam required(std::string name, ToolSchema schema);

// The arguments many tools share.
// `paths`: photos given, else the grid's selection (the photo and publish tools).
ToolParam selectionPathsParam();
// `paths`: one photo or a list, else the grid's selection (the develop and picture tools).
ToolParam photoOrPhotosParam();
// `path`: one photo, else the grid's selected photo.
ToolParam selectedPhotoParam();
// `path`: the photo open in the editor.
ToolParam editorPhotoParam();

// ---- The descriptor

// The behaviour hints clients show (MCP annotations).
struct ToolHints {
  bool readOnly = false;
  bool destructive = false;
  bool idempotent = false;
  bool openWorld = false;
};

struct ToolDescriptor {
  std::string title;
  std::string description;
  ToolHints hints;
  std::vector<ToolParam> params; // in the order the schema lists them
  // The tool's line in describe_app's text of its family; rows of one family with the same
  // summary share a line ("set_rating / set_label — stars and colour labels"). Empty: the
  // family's own text names the tool.
  std::string summary;

  // {"type":"object","properties":{…},"required":[…]} (required only when a parameter is).
  vxjson::JsonValue inputSchema() const;
};

// ---- The row

// Runs a tool: answered now, or pending (respond called later, from any thread).
using ToolHandler = Outcome (*)(const Args& args, Respond respond);

// A handler from a function of any of the shapes the families write: (args, respond) → Outcome,
// (args) → Outcome, (args) → ToolResult, (respond) → Outcome or () → ToolResult.
template <auto F> Outcome toolHandler(const Args& args, Respond respond) {
  using Fn = decltype(F);
  if constexpr (std::is_invocable_r_v<Outcome, Fn, const Args&, Respond>)
    return F(args, std::move(respond));
  else if constexpr (std::is_invocable_r_v<Outcome, Fn, const Args&>)
    return F(args);
  else if constexpr (std::is_invocable_r_v<ToolResult, Fn, const Args&>)
    return Outcome::now(F(args));
  else if constexpr (std::is_invocable_r_v<Outcome, Fn, Respond>)
    return F(std::move(respond));
  else
    return Outcome::now(F());
}

struct ToolRow {
  std::string family;
  std::string name;
  ToolDescriptor descriptor;
  // Null for a tool listed on every system that this one cannot run.
  ToolHandler handler = nullptr;
  // Why this system cannot run the tool (tools/list says so and the call answers it); empty when
  // it can.
  std::string unavailable;

  // The descriptor as one JSON object: name, title, description, the four hints, inputSchema.
  vxjson::JsonValue descriptorJson() const;
};

// ---- The families

// A family's place in the table: its name, its rows in catalogue order and describe_app's text
// around its tool lines.
struct ToolFamily {
  std::string_view name;
  const std::vector<ToolRow>& (*rows)();
  // Before the tool lines: what the family is.
  std::string_view introduction;
  // After them: what stays out of reach, and why.
  std::string_view closing;
};

// Every family of the program, in catalogue order.
const std::vector<ToolFamily>& toolFamilies();
// The family of that name, or null.
const ToolFamily* findToolFamily(std::string_view name);

// Each family's rows (its own file).
const std::vector<ToolRow>& coreToolRows();
const std::vector<ToolRow>& browserToolRows();
const std::vector<ToolRow>& photoToolRows();
const std::vector<ToolRow>& viewerToolRows();
const std::vector<ToolRow>& publishToolRows();
const std::vector<ToolRow>& syncToolRows();
const std::vector<ToolRow>& developToolRows();
const std::vector<ToolRow>& editorToolRows();
const std::vector<ToolRow>& pictureToolRows();

// The table: every family's rows, in family order, then any rows a test host added.
const std::vector<ToolRow>& toolTable();
// The row of a tool, or null.
const ToolRow* findToolRow(std::string_view name);
// The row of a tool of that family, or null.
const ToolRow* findToolRow(std::string_view family, std::string_view name);
// Test hosts serve their own tools: the table becomes these rows alone (a later call replaces
// them again). The program's families are then left out of the catalogue and the launch.
void replaceToolTable(std::vector<ToolRow> rows);
bool toolTableReplaced();
// Starts at 1 and changes whenever the table is replaced.
uint64_t toolTableVersion();

// The lines describe_app gives a family's tools: one per summary, its tools joined by " / ",
// tools that `offered` refuses left out.
std::string toolSummaryLines(std::string_view family, const std::function<bool(const ToolRow&)>& offered);

} // namespace pm::mcp
