// SPDX-License-Identifier: GPL-3.0-or-later
// The browser side panel's pages as the panel's driver sees them: the line document a tab fills on
// every refresh with its builders, the tabs' common base and the space map tab's further
// operations. The tabs live in browser/inspector, above this layer; win/app hands them to the
// controller.
// UI thread only.
#pragma once

#include "nui/info_panel.h"
#include "nui/space_map.h"
#include "win/stage/api/stage_view.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pm::browser::inspector {

// Colour roles of texts, symbols, dots and chips (PMInspectorTint values); the widget draws any
// other value as primary.
namespace tint {
inline constexpr PMInspectorTint primary = 0;
inline constexpr PMInspectorTint secondary = 1;
inline constexpr PMInspectorTint orange = 2;
inline constexpr PMInspectorTint green = 3;
inline constexpr PMInspectorTint red = 4;
inline constexpr PMInspectorTint yellow = 5;
inline constexpr PMInspectorTint grey = 6;
inline constexpr PMInspectorTint accent = 7;
inline constexpr PMInspectorTint none = 8; // transparent; a fact's dot of this tint is not drawn
} // namespace tint

// A line's kind, as PMNanoInspectorLine::type holds it.
enum class PMInspectorLineKind : int64_t {
  section = 0,     // a rule, an optional accent symbol and the upper-case title
  disclosure = 1,  // a triangle and the upper-case title; pressing it toggles
  header = 2,      // the bold title, `detail` as a grey caption after it, `note`'s lines below
  fact = 3,        // label column, optional dot, symbol and image box, value, `detail`, centred bar
  text = 4,        // optional box and symbol, the text, `trailing` and `detail` right-aligned
  imageRow = 5,    // image box, the text with `note` below it, `detail` at the right
  progress = 6,    // a thin bar filled to `progress` in the title tint
  chips = 7,       // the controls as wrapping chips
  placeholder = 8, // a large symbol, the centred message and `note` below it
  gap = 9,         // nothing, `fixedHeight` high
  sliderRow = 10,  // label, accent bar, value and an optional symbol
  buttonRow = 11,  // the controls as buttons from the left
};

// The line record's fields by meaning: `title` is the line's text (label of a fact, message of a
// placeholder), `detail` its secondary text (after a fact's value or a header's title, right-aligned
// in a text line) in `detailTint`, `note` its lines below (a header's subtitle lines, a
// placeholder's hint), `symbol` its icon in `symbolTint`, `help` its hover text, `keepEnd` shortens
// at the start, `background` boxes a text line, `progress` is the bar value (NaN: none),
// `expanded` opens a disclosure, `controls` are its buttons or chips.
using LineConfigure = std::function<void(PMNanoInspectorLine&)>;

// What a tab writes on each build; created empty for every refresh, then only read. It is the
// record the stage shows (the tab writes its `lines` and `spaceMap`, the controller the title and
// the tab bar), handed over as it is, with what presses, copies and menus run.
struct NanoInspectorDoc : PMNanoInspector {
  struct Menu {
    std::vector<PMMenuItem> items;
    std::function<void(const std::string& itemId)> choose;
  };
  std::map<std::string, std::function<void()>> actions; // what a press on a disclosure or control runs, by id
  std::unordered_map<std::string, std::string> copyTexts; // what Copy puts on the clipboard, by line id
  std::map<std::string, std::function<Menu()>> menus;     // the menu of a control that opens one, by id

  // Appends a line of the kind with the text, id "L" + its index and the builders' defaults (one
  // line of text shortened with an ellipsis, no dot, secondary notes, trailing texts and symbols),
  // lets configure change it, and files its copy text: copyText when given (even empty), else
  // the one derived from the line. The reference is valid until the next line is added.
  PMNanoInspectorLine& add(PMInspectorLineKind kind, const std::string& text,
                           const LineConfigure& configure = {},
                           const std::optional<std::string>& copyText = std::nullopt);
  PMNanoInspectorLine& section(const std::string& title, const std::string& icon = {});
  // The value is set before configure runs; the label is not copied.
  PMNanoInspectorLine& fact(const std::string& label, const std::string& value,
                            const LineConfigure& configure = {},
                            const std::optional<std::string>& copyText = std::nullopt);
  // fontSize 0 is the kind's default size.
  PMNanoInspectorLine& text(const std::string& text, double fontSize = 0,
                            PMInspectorTint tint = tint::primary, const LineConfigure& configure = {},
                            const std::optional<std::string>& copyText = std::nullopt);
  // Empty, height pixels high, with nothing to copy.
  PMNanoInspectorLine& gap(double height);
  // A disclosure under the caller's id (stable across rebuilds), so that its toggle is found by
  // that id; the tab keeps the open state and flips it in toggle.
  PMNanoInspectorLine& disclosure(const std::string& id, const std::string& title, bool open,
                                  const std::string& copyText, std::function<void()> toggle);
  // Text lines made ahead of a build, on any thread, with their copy texts: appending them costs
  // the UI thread no allocation per line.
  struct PreparedLines {
    std::vector<PMNanoInspectorLine> lines; // their ids are given when they are appended
    std::vector<std::unordered_map<std::string, std::string>::node_type> copyTexts; // one per line
    // Made by prepareTextsAt: `lines` starts with `first` empty places for the document's lines
    // before these, the prepared lines carry their ids, and `filed` holds their copy texts.
    bool placed = false;
    size_t first = 0;
    std::unordered_map<std::string, std::string> filed;
  };
  // The lines text(t, fontSize, tint, configure) would append for each t.
  static PreparedLines prepareTexts(const std::vector<std::string>& texts, double fontSize,
                                    PMInspectorTint tint, const LineConfigure& configure = {});
  // The same lines for a document that will hold `first` lines when they are appended: their
  // ids and copy table are made here, so that appending them costs the UI thread nothing per line.
  static PreparedLines prepareTextsAt(size_t first, const std::vector<std::string>& texts, double fontSize,
                                      PMInspectorTint tint, const LineConfigure& configure = {});
  // Appends them as text() would have, each with the next id (whatever number of lines the
  // document holds by then).
  void append(PreparedLines&& prepared);
  // Files fn under id, replacing an earlier entry.
  void action(const std::string& id, std::function<void()> fn);
  // A button whose press runs fn; the caller puts it into a line's controls.
  PMNanoInspectorControl button(const std::string& id, const std::string& title, const std::string& tooltip,
                                bool link, std::function<void()> fn);

private:
  // A line of the kind with the text, the id of index and the builders' defaults.
  static PMNanoInspectorLine startLine(PMInspectorLineKind kind, const std::string& text, size_t index);
  PMNanoInspectorLine startLine(PMInspectorLineKind kind, const std::string& text) const {
    return startLine(kind, text, lines.size());
  }
  // What text() sets before the caller's configure.
  static void setTextFields(PMNanoInspectorLine& line, double fontSize, PMInspectorTint tint);
  // Lets configure change the line, files its copy text and appends it.
  PMNanoInspectorLine& finishLine(PMNanoInspectorLine&& line, const LineConfigure& configure,
                                  const std::optional<std::string>& copyText);
};

// A chip without id (nothing to press).
PMNanoInspectorControl chip(const std::string& title, const std::string& badge, PMInspectorTint tint,
                            bool outlined);
// A placeholder line: a large symbol, the message and the detail below it.
void buildUnavailable(NanoInspectorDoc& doc, const std::string& icon, const std::string& message,
                      const std::string& detail);

// Base of the pages; made with no arguments and owned by the panel's driver.
class NanoInspectorTab {
public:
  virtual ~NanoInspectorTab() = default;
  // The tab became visible: changed is called whenever the tab's content changed; the tab may
  // begin background work.
  virtual void start(std::function<void()> changed) = 0;
  // Ends what start began; changed is not called afterwards.
  virtual void stop() {}
  // Appends the tab's lines from the state it holds: no file or database work.
  virtual void build(NanoInspectorDoc& doc) = 0;
  // Shown beside the panel's title while the tab is selected.
  virtual std::string badgeText() { return {}; }
  // A browser model change and its path, while the tab is visible (17: a new current item); the
  // cache's changes (18 to 22) may come on the cache's threads.
  virtual void event(int change, const std::string& path) {}
};

// The space map tab's operations beyond the base.
class NanoInspectorSpaceMapTab : public NanoInspectorTab {
public:
  // The pixels (8-bit RGBA, rows packed), width and height; empty pixels for no picture.
  using ThumbnailDone = std::function<void(std::vector<unsigned char> pixels, int width, int height)>;
  // A cell was pressed: remembers it and shows the file in the grid when it is there.
  virtual void select(const std::string& path) = 0;
  // Navigates the browser to the path.
  virtual void open(const std::string& path) = 0;
  virtual NanoInspectorDoc::Menu menu(const std::string& path, bool folder) = 0;
  // key is the image key without its "sm|" prefix; done runs on the UI thread.
  virtual void thumbnail(const std::string& key, ThumbnailDone done) = 0;
  // Set by the controller: the tab calls it with a full image key whose picture must be asked for again.
  std::function<void(const std::string& imageKey)> pictureChanged;
};

} // namespace pm::browser::inspector
