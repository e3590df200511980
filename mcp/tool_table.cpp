// SPDX-License-Identifier: GPL-3.0-or-later
// The table of MCP tools: the schema and descriptor JSON of a row, the families in catalogue
// order with describe_app's text around their tool lines, and the lookups.
#include "mcp/tool_table.h"

#include <algorithm>

namespace pm::mcp {

using vxjson::JsonValue;

// ---- Schemas

namespace {

// Turns the tool rows into the JSON a client reads and answers lookups by name or family. Small
// builders make schemas, rows combine them into descriptors, and the family list fixes the order
// in which rows enter the table. The table is filled on first use by copying each family's rows,
// unless a replacement was installed first. Pointers handed out by the lookups point into those
// stored rows, so they hold until the vector behind them is replaced.
const char* typeName(ToolSchema::Type type) {
  switch (type) {
  case ToolSchema::Type::string:
    return "string";
  case ToolSchema::Type::integer:
    return "integer";
  case ToolSchema::Type::number:
    return "number";
  case ToolSchema::Type::boolean:
    return "boolean";
  case ToolSchema::Type::array:
    return "array";
  case ToolSchema::Type::object:
    return "object";
  case ToolSchema::Type::none:
    break;
  }
  return nullptr;
}

// Common start of the single-type builders; the callers add items or choices to what it returns.
ToolSchema typed(ToolSchema::Type type, std::string description) {
  ToolSchema s;
  s.type = type;
  s.description = std::move(description);
  return s;
}

} // namespace

// Writes a key only when its field says something, so an unset limit does not reach the client as
// a real one. Nested schemas go through this same method, for anyOf as well as for items.
JsonValue ToolSchema::json() const {
  JsonValue o = JsonValue::object();
  if (!anyOf.empty()) {
    JsonValue choices = JsonValue::array();
    for (const ToolSchema& c : anyOf) choices.push(c.json());
    o.set("anyOf", std::move(choices));
  }
  if (!description.empty()) o.set("description", JsonValue::fromString(description));
  // Both kinds of choices share one enum key. The choice builders fill one list each, so a schema
  // made by them has values of a single type.
  if (!textChoices.empty() || !integerChoices.empty()) {
    JsonValue values = JsonValue::array();
    for (const std::string& v : textChoices) values.push(JsonValue::fromString(v));
    for (int64_t v : integerChoices) values.push(JsonValue::fromNumber(double(v)));
    o.set("enum", std::move(values));
  }
  if (items) o.set("items", items->json());
  // Zero stands for no limit here, so a maximum length of 0 cannot be expressed.
  if (maxLength > 0) o.set("maxLength", JsonValue::fromNumber(double(maxLength)));
  // The bounds need flags of their own because 0 is a valid bound: a range from 0 to 500 must
  // still write its minimum.
  if (hasMaximum) o.set("maximum", JsonValue::fromNumber(maximum));
  if (hasMinimum) o.set("minimum", JsonValue::fromNumber(minimum));
  if (!pattern.empty()) o.set("pattern", JsonValue::fromString(pattern));
  // The type none has no name, so the key is left out and the schema does not restrict the type at
  // this level.
  if (const char* t = typeName(type)) o.set("type", JsonValue::fromString(t));
  return o;
}

ToolSchema textSchema(std::string description) {
  return typed(ToolSchema::Type::string, std::move(description));
}
ToolSchema integerSchema(std::string description) {
  return typed(ToolSchema::Type::integer, std::move(description));
}
ToolSchema numberSchema(std::string description) {
  return typed(ToolSchema::Type::number, std::move(description));
}
ToolSchema booleanSchema(std::string description) {
  return typed(ToolSchema::Type::boolean, std::move(description));
}
ToolSchema objectSchema(std::string description) {
  return typed(ToolSchema::Type::object, std::move(description));
}

ToolSchema arraySchema(ToolSchema items, std::string description) {
  ToolSchema s = typed(ToolSchema::Type::array, std::move(description));
  // The schema holds another schema of its own type, which needs a pointer. Copies of the array
  // schema share the one const item schema, so copying a row does not copy it.
  s.items = std::make_shared<const ToolSchema>(std::move(items));
  return s;
}

ToolSchema choiceSchema(std::vector<std::string> values, std::string description) {
  ToolSchema s = textSchema(std::move(description));
  s.textChoices = std::move(values);
  return s;
}

ToolSchema integerChoiceSchema(std::vector<int64_t> values, std::string description) {
  ToolSchema s = integerSchema(std::move(description));
  s.integerChoices = std::move(values);
  return s;
}

ToolSchema anyOfSchema(std::vector<ToolSchema> choices, std::string description) {
  ToolSchema s;
  s.anyOf = std::move(choices);
  s.description = std::move(description);
  return s;
}

// Accepts one string or an array of strings, so a tool using it has to handle both forms.
ToolSchema pathOrPathsSchema(std::string description) {
  return anyOfSchema({textSchema(), arraySchema(textSchema())}, std::move(description));
}

ToolParam optional(std::string name, ToolSchema schema) {
  return ToolParam{std::move(name), std::move(schema), false};
}

ToolParam required(std::string name, ToolSchema schema) {
  return ToolParam{std::move(name), std::move(schema), true};
}

// The default is told to the client as prose and does not appear as a schema value. The tool
// itself has to fall back to the selection when the argument is missing.
ToolParam selectionPathsParam() {
  return optional("paths", pathOrPathsSchema("Photo paths (absolute or ~); omitted: the grid's selection"));
}

ToolParam photoOrPhotosParam() {
  return optional("paths",
                  pathOrPathsSchema("One photo's absolute path, or a list (default: the grid's selection)"));
}

ToolParam selectedPhotoParam() {
  return optional("path", textSchema("A photo's absolute path (default: the grid's selected photo)"));
}

ToolParam editorPhotoParam() {
  return optional(
      "path",
      textSchema("The photo open in the editor (default: the editor window in front, or the only one)"));
}

// ---- Descriptors

JsonValue ToolDescriptor::inputSchema() const {
  JsonValue properties = JsonValue::object();
  JsonValue needed = JsonValue::array();
  for (const ToolParam& p : params) {
    properties.set(p.name, p.schema.json());
    if (p.required) needed.push(JsonValue::fromString(p.name));
  }
  JsonValue schema = JsonValue::object();
  schema.set("properties", std::move(properties));
  // Left out when no parameter is required, as for search_index. For the cache tool it is
  // ["action","confirm"], in the order of the parameters.
  if (!needed.elements.empty()) schema.set("required", std::move(needed));
  schema.set("type", JsonValue::fromString("object"));
  return schema;
}

// Carries what a client needs to call the tool. The row's family and summary stay out, as they
// serve the lookups and the summary lines.
JsonValue ToolRow::descriptorJson() const {
  JsonValue o = JsonValue::object();
  o.set("description", JsonValue::fromString(descriptor.description));
  o.set("destructive", JsonValue::fromBool(descriptor.hints.destructive));
  o.set("idempotent", JsonValue::fromBool(descriptor.hints.idempotent));
  o.set("inputSchema", descriptor.inputSchema());
  o.set("name", JsonValue::fromString(name));
  o.set("openWorld", JsonValue::fromBool(descriptor.hints.openWorld));
  o.set("readOnly", JsonValue::fromBool(descriptor.hints.readOnly));
  o.set("title", JsonValue::fromString(descriptor.title));
  return o;
}

// ---- The families

const std::vector<ToolFamily>& toolFamilies() {
  // The order here is also the order of rows in the table, and so decides which row a lookup by
  // name finds first. An entry holds the function that gives the rows and not the rows themselves,
  // so making this list builds none of them.
  static const std::vector<ToolFamily> families = {
      {"core", coreToolRows, "The server's own tools.", ""},
      {"browser", browserToolRows,
       "The main window: the folder open in the thumbnail grid, the sidebar, the filters. Paths are absolute "
       "(or ~).",
       "Exceptions (UI only, by design): column widths and disclosure triangles, drag-reorder and file "
       "manager "
       "drops, modal sidebar commands, the update check's window, the log toggle."},
      {"photo", photoToolRows,
       "One photo, or many (paths absolute or ~; omitted = the grid's selection). Every write goes to the "
       "XMP "
       "sidecar through the app's services and is one Edit \u25b8 Undo step; a read-only shared folder is "
       "refused with the reason, never a dialog.",
       "Exceptions: what belongs to the develop family, Show XMP Data, the rename sheet, sidecars dropped on "
       "a "
       "cell."},
      {"viewer", viewerToolRows, "",
       "Exceptions: fit, pointer gestures, Ctrl+E, rotation, rating and label (the photo family's tools)."},
      {"publish", publishToolRows,
       "Publishing and sharing as the other platform's app does it: web galleries in a public cloud "
       "database, "
       "private shares.",
       "Exceptions: progress sheets and the system sharing sheets."},
      {"sync", syncToolRows, "The background machinery, read and nudged.",
       "Exceptions: switches that are preferences (settings_set), Settings buttons (open_settings), "
       "inspector "
       "tabs."},
      {"develop", developToolRows,
       "A develop lives in the XMP sidecar (the crs keys, the program's JW* keys and vorsk:Chain for "
       "layers); "
       "the photo file is never touched.",
       "One write and one undo step per photo, through the open editor window when there is one; look before "
       "and after with the pictures family. Refusals say why."},
      {"editor", editorToolRows,
       "The RAW editor window. These tools appear only while an editor window is open (editor_open shows a "
       "photo in it).",
       ""},
      {"pictures", pictureToolRows, "How to see a photo.",
       "Pictures are JPEG 1024 px wide unless width / format png ask otherwise.\n"
       "Renders run one at a time behind the open folder."},
  };
  return families;
}

// The pointer stays valid, because the list is constant once made. An unknown name gives null.
const ToolFamily* findToolFamily(std::string_view name) {
  for (const ToolFamily& f : toolFamilies())
    if (f.name == name) return &f;
  return nullptr;
}

// ---- The table

namespace {

struct TableState {
  bool replaced = false;
  std::vector<ToolRow> rows; // the whole table once built or replaced
  bool built = false;
  // Counts replacements, so a caller can compare it with the number it saw before. The first build
  // does not raise it.
  uint64_t version = 1;
};

TableState& tableState() {
  static TableState* s = new TableState(); // never destroyed: rows are read until exit
  return *s;
}

// An empty family matches any row. The first match wins when a name occurs twice, and the pointer
// refers into the vector passed in, so it is valid as long as that vector is unchanged.
const ToolRow* findIn(const std::vector<ToolRow>& rows, std::string_view family, std::string_view name) {
  for (const ToolRow& r : rows)
    if (r.name == name && (family.empty() || r.family == family)) return &r;
  return nullptr;
}

} // namespace

const std::vector<ToolRow>& toolTable() {
  TableState& s = tableState();
  // Testing replaced as well keeps the program's rows from being added to a table that was
  // replaced before its first use, even if the replacement is empty.
  if (!s.built && !s.replaced) {
    s.built = true;
    for (const ToolFamily& f : toolFamilies())
      for (const ToolRow& r : f.rows()) s.rows.push_back(r);
  }
  return s.rows;
}

// Searches across families and returns the table's copy of the row, not the family's own one.
const ToolRow* findToolRow(std::string_view name) {
  return findIn(toolTable(), {}, name);
}

// For a known family a missing name gives null, without a second try in the table. Families the
// list does not know are looked up in the table, which is how rows of a replaced table are found.
const ToolRow* findToolRow(std::string_view family, std::string_view name) {
  // A program family answers from its own rows even where a test host replaced the table.
  if (const ToolFamily* f = findToolFamily(family)) return findIn(f->rows(), family, name);
  return findIn(toolTable(), family, name);
}

// Row pointers taken from the earlier table are invalid after this. The replaced mark is not taken
// back, so the program's own rows do not return to the table.
void replaceToolTable(std::vector<ToolRow> rows) {
  TableState& s = tableState();
  s.replaced = true;
  s.rows = std::move(rows);
  ++s.version;
}

uint64_t toolTableVersion() {
  return tableState().version;
}

bool toolTableReplaced() {
  return tableState().replaced;
}

// Groups a family's tools by their summary, in the order the summaries first appear. The sync
// family's first line is "sync_status / sync / sync_exclusions — the cloud library.", as these
// three rows share that text.
std::string toolSummaryLines(std::string_view family, const std::function<bool(const ToolRow&)>& offered) {
  struct Line {
    std::string names;
    // Points into the table's row to spare a copy, so the table must not be replaced while offered
    // is being called.
    const std::string* summary;
  };
  std::vector<Line> lines;
  for (const ToolRow& r : toolTable()) {
    // Rows without a summary are not listed, and an empty offered function lets the rest through.
    if (r.family != family || r.descriptor.summary.empty() || (offered && !offered(r))) continue;
    // Compares the texts and not the pointers, since each row has its own string. Rows are merged
    // even when another summary stands between them.
    auto line = std::find_if(lines.begin(), lines.end(),
                             [&](const Line& l) { return *l.summary == r.descriptor.summary; });
    if (line == lines.end())
      lines.push_back({r.name, &r.descriptor.summary});
    else
      line->names += " / " + r.name;
  }
  std::string text;
  for (const Line& l : lines) {
    // The break goes before each line but the first, so the text ends without one and is empty
    // when no row qualifies.
    if (!text.empty()) text += '\n';
    text += l.names + " \u2014 " + *l.summary;
  }
  return text;
}

} // namespace pm::mcp
