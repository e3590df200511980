// SPDX-License-Identifier: GPL-3.0-or-later
// The OpenFX parameter palette: one plug-in step's parameters in a floating palette over the
// editor's stage, with its record, the way its edits reach the develop (live at most every
// 100 ms, committed once per gesture) and the plug-in's live instance, its form of parameter
// rows (ofx_palette_form.cpp) and its presets (ofx_presets.cpp). At most one palette exists in
// the process. UI thread only.
#pragma once

#include "editor/controller_openfx.h"
#include "editor/host_overlay.h"
#include "nui/recorded_drawing.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pm::editor::ofxpalette {

using Open = pm::editor::OFXPanelRequest;
using ValueList = std::vector<ns::Any>;
using ValueMap = std::map<std::string, ValueList>;

// The five calls the palette makes on the OpenFX host; the installed one is the real host unless
// a test puts its own in.
class Host {
public:
  virtual ~Host() = default;
  virtual std::vector<ns::Dict> describeParameters(const std::string& pluginId) = 0;
  // Creates or updates the live instance with the values; the error text, empty on success.
  virtual std::string openLiveInstance(const std::string& pluginId, const ns::Dict& values) = 0;
  virtual std::string setLiveParameter(const std::string& name, const ValueList& components,
                                       const std::string& pluginId) = 0;
  // The text the press produced (an error text or the plug-in's answer), empty when none.
  virtual std::string pressButton(const std::string& name, const std::string& pluginId) = 0;
  virtual bool hasLiveInstance(const std::string& pluginId) = 0;
};
Host& host();
// Null puts the real host back. Not owned.
void setHost(Host* replacement);

// The palette's clock (seconds) and its timer; empty members take the steady clock and
// pm::runOnUiThreadAfter.
struct Clock {
  std::function<double()> now;
  std::function<void(double seconds, std::function<void()> work)> after;
};
void setClock(Clock clock);
double now();

// Sizes in stage points.
inline constexpr float kTitleBarHeight = 35; // close, grip and label, as on the colour palettes
inline constexpr float kHeaderHeight = 44;   // Presets and Options
inline constexpr float kClientWidth = 380, kClientHeight = 520;
inline constexpr float kMinimumHeight = 180;
inline constexpr float kMinimumWidth = 260;
inline constexpr double kTimerInterval = 0.1;
inline constexpr double kLiveInterval = 0.1;
inline constexpr double kIdleCommit = 0.35;
inline constexpr double kStatusSeconds = 6;

struct State {
  std::string path, pluginId, label;
  ns::Dict params;
  std::function<void(const ns::Dict& values, bool commit)> onChange;
  std::function<void()> onClose;
  std::vector<ns::Dict> descriptors;
  ValueMap defaults;
  ValueMap values;
  std::set<std::string> collapsed;
  std::string pendingName;
  bool pendingCommit = false;
  bool pendingLive = false;
  double lastChange = 0;
  double lastLive = 0;
  std::string status;
  double statusExpiry = 0;
  std::string lastParamsText;
  bool sized = false;
  // The palette shown over the stage (what a window would be): false once closed.
  bool shown = false;
  // Where it sits: the outer rectangle (title bar included), placed on its first frame.
  bool placed = false;
  float x = 0, y = 0, width = kClientWidth, height = kClientHeight + kTitleBarHeight;
  float contentHeight = 0; // the form's, measured at every frame
  float scroll = 0;
  double scrollTouch = 0;

  void setValue(const std::string& name, size_t index, ns::Any value);
  ValueMap nonDefaultValues() const;
  bool differsFromDefault(const std::string& name) const;
  void normaliseStringChoices();
  bool adoptDescriptorValues();
};

// A bool, integer or double; truthy: a non-zero integer value, or a double that isn't 0.
bool isNumericValue(const ns::Any& v);
bool truthyValue(const ns::Any& v);

ns::Dict valuesToDict(const ValueMap& map);
ValueMap valuesFromDict(const ns::Dict& dict);
bool sameValueList(const ValueList& a, const ValueList& b);
bool sameValueMap(const ValueMap& a, const ValueMap& b);

// The process-wide palette record; null when none is open.
std::shared_ptr<State> current();

// The entry points the controller calls (a test's slots, when installed, come first).
void show(Open request);
void closePalette();
bool isPaletteOpen();
bool isPaletteOpenFor(const std::string& pluginId);
void syncFromDevelop(const std::string& path, const std::string& paramsText);

void closeNow(const std::shared_ptr<State>& state);
void beginLiveEdit(State& s, const std::string& name);
void commitEdit(State& s);
void pushParameter(State& s, const std::string& name);
void refreshDescriptors(State& s);
void applyValues(State& s, const ValueMap& incoming);
void setStatus(State& s, const std::string& text);
void onTimer(const std::shared_ptr<State>& state);
// Escape and Ctrl+W close, Return commits a pending edit; true when the key was one of them.
enum class Key { escape, w, enter, other };
bool onKey(const std::shared_ptr<State>& state, Key key, bool ctrlDown);
std::vector<ns::Dict> describeWithValues(const std::string& pluginId, const ValueMap& values);
void loadCollapsed(State& s);
void saveCollapsed(const State& s);
void saveOrigin(const State& s);
void repaint();
std::string translate(const std::string& english);

// The Options menu's items and the effect of the chosen id ("reset", "expand", "collapse", "close").
std::vector<PMMenuItem> optionsMenuItems();
void applyOptionsChoice(const std::shared_ptr<State>& state, const std::string& chosen);

// The form (ofx_palette_form.cpp).
struct FormItem {
  enum class Kind { section, disclosure, toggle, choice, button, text, slider, reset };
  Kind kind = Kind::section;
  std::string id;   // the control's id: the name, name#i, "p:" + name, a group key, "reset"
  std::string name; // the parameter's
  std::string label;
  std::string groupKey; // disclosure rows: the key they fold
  int depth = 0;
  bool expanded = true;
  bool enabled = true;
  bool on = false;
  int component = 0;
  bool integer = false;
  double value = 0, minimum = 0, maximum = 1;
  int decimals = 0;
  std::optional<double> defaultValue;
  std::vector<std::string> options;
  int selected = 0;
  std::string text; // a text field's text; a choice's shown title
  nui::Rect rect;   // in form points: x from the body's left, y from the content's top
};
struct FormLayout {
  std::vector<FormItem> items;
  float contentHeight = 0;
};
FormLayout buildForm(const State& s, float width);
void controlRow(const State& s, const ns::Dict& descriptor, std::vector<FormItem>& rows);
void toggleGroup(State& s, const std::string& key);
std::string groupPathKey(const std::vector<std::string>& chain, size_t k);
std::vector<std::string> allGroupKeys(const State& s);
int selectedIndex(const State& s, const std::string& name, const ns::Dict& descriptor, int count);
double numberValue(const State& s, const std::string& name, size_t i);
std::string textValue(const State& s, const std::string& name, size_t i);
// The slider text of a value with the row's decimals (a point whatever the locale).
std::string formatSliderValue(double value, int decimals);
// A typed slider value ("1,5" reads as 1.5); none when it is no number.
std::optional<double> parseTypedValue(const std::string& text);

// A form row's effect.
void setSliderValue(State& s, const FormItem& item, double value); // live
void resetSlider(State& s, const FormItem& item);                  // live, then committed
void setToggle(State& s, const std::string& name, bool on);
void chooseOption(State& s, const std::string& name, const ns::Dict& descriptor, int index);
void pressPushButton(State& s, const std::string& name);
void setTextValue(State& s, const std::string& name, const std::string& text);
void resetToDefaults(State& s);
const ns::Dict* descriptorNamed(const State& s, const std::string& name);

// The presets (ofx_presets.cpp).
struct PresetEntry {
  std::string name;
  std::string path;
};
// A preset file larger than this is not a preset (and is never read whole).
inline constexpr uint64_t kPresetFileLimit = 1 << 20;
std::string presetsRoot();
std::string presetFolder(const std::string& pluginId);
std::vector<PresetEntry> listPresets(const std::string& pluginId);
std::optional<ValueMap> loadPresetValues(const std::string& path);
bool savePreset(const std::string& pluginId, const std::string& name, const ValueMap& values);
void deletePreset(const std::string& path);
std::string suggestPresetName(const State& s, const std::vector<PresetEntry>& presets);
std::string safeFileName(const std::string& text, const std::string& fallback);
std::optional<std::string> readWholeFile(const std::string& path);
// The Presets menu's items for the palette, and the effect of the chosen id ("apply:N",
// "save", "delete:N"); askName asks for the preset's name (pm::ui::askText when empty).
std::vector<PMMenuItem> presetsMenuItems(const State& s, const std::vector<PresetEntry>& presets);
using AskName = std::function<std::optional<std::string>(const std::string& suggestion)>;
void applyPresetsChoice(const std::shared_ptr<State>& state, const std::vector<PresetEntry>& presets,
                        const std::string& chosen, const AskName& askName = {});

// The palette over the editor's stage: it sits between the tool overlay and the colour
// palettes, takes input before them and draws after them. The controller fills its functions.
class PaletteOverlay : public PMEditorHostOverlay {
public:
  PaletteOverlay();
  ~PaletteOverlay() override;
  PaletteOverlay(const PaletteOverlay&) = delete;
  PaletteOverlay& operator=(const PaletteOverlay&) = delete;

  PMEditorHostOverlay* next = nullptr; // not owned
  std::function<void()> redraw;
  std::function<NUIOverlayHost*()> overlayHost;
  std::function<std::string(const std::vector<PMMenuItem>& items, NUIPoint point)> runMenu;
  std::function<void()> focusStage;
  std::function<std::string(const std::string& english)> translate;

  nui::Rect bounds; // the working area of the last frame
  float mouseX = -1, mouseY = -1;
  // 0 none, 1 moving, 2 sizing, 3 a slider drag, 4 pressing a control, 5 the scroll bar.
  int mode = 0;
  bool nextCaptured = false;
  bool lastPressed = false; // the last press landed on the palette: its keys go to it
  FormItem pressed;
  std::string pressedControl; // "close", "presets", "options" or a form item's id
  float dragX = 0, dragY = 0;
  bool dragMoved = false;
  std::set<std::string> fieldsShown; // the host text fields declared at the last frame
  // The palette's frame, title bar and header, and its rows, drawn again while unchanged.
  nui::RecordedDrawing framePicture, formPicture;

  bool draw(pme::EdCtx& ctx) override;
  bool mouseDown(float x, float y, int64_t clicks) override;
  void mouseDragged(float x, float y) override;
  void mouseUp(float x, float y) override;
  bool mouseMoved(float x, float y) override;
  bool rightMouseDown(float x, float y) override;
  bool keyDown(const NUIKeyEvent& event) override;
  bool scrollWheel(float x, float y, float dy) override;

  // Geometry of the open palette in stage points (empty without one).
  nui::Rect paletteRect() const;
  nui::Rect bodyRect() const; // below the header
  nui::Rect closeRect() const;
  nui::Rect presetsButtonRect() const;
  nui::Rect optionsButtonRect() const;
  nui::Rect sizeGripRect() const;
  // A form item's rectangle on the stage (scrolled).
  nui::Rect itemRect(const FormItem& item) const;
  // The form item under a stage point, or none.
  std::optional<FormItem> itemAt(float x, float y) const;
  void place(State& s);
  void clamp(State& s);
  void showPresetsMenu();
  void showOptionsMenu();
  const FormLayout& layout() const { return layout_; } // the last frame's
  // Hides the host text fields declared at the last frame but those kept.
  void hideFields(const std::set<std::string>& keep);

  // The overlay of the editor now showing (the last made); null when none.
  static PaletteOverlay* active();

private:
  void drawTitleBar(pme::EdCtx& ctx, const State& s);
  void drawHeader(pme::EdCtx& ctx, const State& s);
  void drawForm(pme::EdCtx& ctx, State& s);
  void pressItem(const std::shared_ptr<State>& state, const FormItem& item, int64_t clicks, bool alt,
                 float x);
  void releaseItem(const std::shared_ptr<State>& state, const FormItem& item, float x, float y);
  void editSliderValue(const FormItem& item);
  nui::Ctx* ctx_ = nullptr; // the last frame's, for the scroll bar
  FormLayout layout_;       // the last frame's
  // What the form of layout_ was built from: a frame whose inputs are the same keeps it, so a
  // palette left alone does not rebuild its rows, labels and value texts at every frame.
  struct FormInputs {
    float width = 0;
    std::vector<ns::Dict> descriptors;
    ValueMap values, defaults;
    std::set<std::string> collapsed;
    std::string status, resetLabel;
  };
  std::optional<FormInputs> formInputs_;
  uint64_t formGeneration_ = 0; // counts the layouts built, so a drawing of one can tell it is still shown
  void updateForm(const State& s, float width);
  // The rows of the form, without the host's text fields.
  void drawRows(pme::EdCtx& ctx, const State& s, nui::Rect body);
};

} // namespace pm::editor::ofxpalette
