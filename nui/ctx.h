// SPDX-License-Identifier: GPL-3.0-or-later
// The immediate-mode UI context: one window's drawing state for a frame, the texture store, the
// frame's hit and accessibility nodes, and the drawing operations and controls every panel
// uses. UI thread only.
#pragma once

#include "nui/image_store.h"
#include "win/stage/api/stage_interfaces.h"
#include "win/stage/vg/vg.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace nui {

// Bytes 0..2: the accent's red, green, blue; bytes 4..6: the colour of text on the accent.
// Written once by the shell (atomically); read at every draw.
extern std::atomic<uint64_t> accentColors;
NVGcolor accentColor();
NVGcolor onAccentColor();

enum IconKind {
  IconGrid = 0,
  IconSliders = 1,
  IconBook = 2,
  IconVideo = 3,
  IconPrinter = 4,
  IconGlobe = 5,
  IconDisplay = 6,
  IconGear = 7,
  IconPlus = 8,
  IconMinus = 9,
  IconChevron = 10,
  IconMore = 11,
  IconGridThin = 12,
  IconFunnel = 13,
  IconFolder = 14,
  IconPhotos = 15,
};

struct ScrollbarEntry {
  Rect rect;
  float contentHeight = 0;
  float viewHeight = 0;
  float* offset = nullptr;
  double* touchTime = nullptr;
};

struct ScrollbarState {
  float opacity = 0;
  double lastTime = 0;
};

struct ScrollbarDrag {
  bool dragging = false;
  Rect rect;
  float contentHeight = 0;
  float viewHeight = 0;
  float* offset = nullptr;
  double* touchTime = nullptr;
  float grabOffset = 0;
};

class Ctx {
public:
  Ctx() = default;
  virtual ~Ctx();
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;

  NVGcontext* vg = nullptr; // not owned
  float viewWidth = 0, viewHeight = 0;
  float scale = 2.0f;
  double time = 0;
  bool animating = false;
  // Something drawn this frame moves slowly (a busy arc): a frame a tenth of a second after this
  // one is enough, where `animating` asks for the very next one.
  bool slowlyAnimating = false;
  bool fontsLoaded = false;
  float sansScale = 1.0f;
  float boldScale = 1.0f;
  bool monoLoaded = false;
  ImageStore images;
  std::set<std::string> requestedImages;
  std::set<std::string> failedImages;
  std::string pressedId;
  std::string spareId1, spareId2; // kept for derived contexts
  float mouseX = -1, mouseY = -1;
  bool mouseInside = false;
  std::vector<ScrollbarEntry> scrollbars;
  ScrollbarDrag scrollDrag;
  double scrollbarsFrameTime = -1.0;
  float* hoveredScrollbar = nullptr;
  std::map<float*, ScrollbarState> scrollbarStates;
  std::vector<Rect> scrollBlockers;
  std::vector<Node> nodes;

  // Frame.
  void loadFonts();
  void beginFrame(NVGcontext* vg, float width, float height, float scale, double time);
  void beginFrame(NVGcontext* vg, float width, float height, float scale, double time, NVGcolor clearColour);
  bool endFrame(std::vector<std::string>& evicted);
  void addNode(Node node);
  void addControlNode(const std::string& id, const std::string& name, Rect rect, int32_t role, bool on,
                      bool enabled);

  // Shapes.
  void fillRect(Rect r, NVGcolor c);
  void fillRoundedRect(Rect r, float radius, NVGcolor c);
  void strokeRoundedRect(Rect r, float radius, NVGcolor c, float width);
  void hline(float x0, float x1, float y, NVGcolor c);
  void vline(float x, float y0, float y1, NVGcolor c);

  // Images.
  void drawImage(const ImageStore::Entry* entry, Rect r, float alpha);
  void drawImageCover(const ImageStore::Entry* entry, Rect r, float radius);
  const ImageStore::Entry* symbolImage(const std::string& name, NVGcolor colour, int pixelSize);
  // The texture under key, made once by filler (a zeroed size × size premultiplied RGBA buffer and
  // the size; false refuses it and the key is remembered as failed). Null without a renderer
  // context or for a size below 1.
  const ImageStore::Entry* cachedImage(const std::string& key, int pixelSize,
                                       const std::function<bool(unsigned char* pixels, int size)>& filler);

  // Text.
  void text(float x, float y, const std::string& s, NVGcolor c, float size, int align, bool bold = false,
            bool italic = false);
  float textWidth(const std::string& s, float size, bool bold = false, bool italic = false);
  std::string fitText(const std::string& s, float maxWidth, float size, bool bold = false,
                      bool italic = false);
  void monoText(float x, float y, const std::string& s, NVGcolor c, float size, int align);
  float monoTextWidth(const std::string& s, float size);
  std::string fitMonoText(const std::string& s, float maxWidth, float size);
  void caption(float x, float y, const std::string& s);
  void caption(float x, float y, const std::string& s, NVGcolor c);
  float captionWidth(const std::string& s);

  // Line icons (kinds 0..15; others draw nothing).
  void icon(int kind, float cx, float cy, float size, NVGcolor c);

  // Controls: they only draw; the caller hit-tests and passes the state in.
  void button(Rect r, const std::string& title, bool hovered, bool active);
  void checkbox(Rect r, bool on, bool hovered);
  void popupButton(Rect r, const std::string& title, bool hovered);
  void activePopupButton(Rect r, const std::string& title, bool active, bool hovered);
  void segmented(Rect r, const std::vector<std::string>& items, int selected, int hovered);
  void slider(Rect r, float value, float minimum, float maximum, bool active, bool hovered);
  static float sliderValueAt(Rect r, float x, float minimum, float maximum);
  void hueDisc(Rect r, float saturation, float value);
  void resetArrow(float cx, float cy, float size, NVGcolor c);
  void disclosureHeader(Rect r, const std::string& title, bool expanded, bool hot, float indent);
  float sectionHeader(Rect r, const std::string& title, bool expanded, bool dimmed, float indent);

  // Scroll bars: the one control with state of its own; the caller forwards mouse events.
  void scrollbar(Rect r, float contentHeight, float viewHeight, float* offset, double* touchTime);
  bool scrollbarWantsMouse(float x, float y);
  bool scrollbarMouseDown(float x, float y);
  void scrollbarMouseDragged(float x, float y);
  void scrollbarMouseMoved(float x, float y);
  void scrollbarMouseUp();

private:
  void selectFace(bool bold, bool italic, float size);
  // "mono", or "sans" at its factor when there is no monospaced face; false without fonts.
  bool selectMonoFace(float size);
  const ScrollbarEntry* hitScrollbar(float x, float y, bool hover);
};

// Hue disc pixel size for a logical width at a device scale (16..1024).
int hueDiscPixelSize(float width, float scale);
// Builds the hue disc's premultiplied RGBA pixels (size × size).
std::vector<unsigned char> hueDiscPixels(int size, float saturation, float value);

} // namespace nui
