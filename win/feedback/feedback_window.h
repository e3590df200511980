// SPDX-License-Identifier: GPL-3.0-or-later
// The Feedback window: a small utility window transient for the main window, in which the user
// writes a bug report or an idea, attaches screenshots and files, sends it and reads the history
// of earlier messages. A custom-drawn surface with two native text fields (the read-only History
// and the message) and drawn buttons; the hub opens, toggles, hides and closes it.
//
// UI thread only. The state lives for the process: a hidden or destroyed window keeps the message
// text and the attachments for the next show.
#pragma once

#include "win/feedback/report.h"
#include "win/native/surface.h"

#include <optional>
#include <string>
#include <vector>

namespace pm::feedback::detail {

struct WindowState {
  pm::ui::Surface surface;
  std::vector<Attachment> attachments; // at most 6, in the order added
  std::string composerText;
  std::string historyText;
  std::string status;
  bool statusIsError = false;
  int32_t shownRevision = -1;
  bool historyDirty = false;
  void* composer = nullptr;  // the message field's input widget, once it exists
  bool focusPending = false; // an activating show came before the message field existed
  bool canSend = false;
  bool canRetry = false;
};
WindowState& windowState();

inline constexpr const char* kPaletteFrameKey = "QWYNFeedbackPaletteFrame";
inline constexpr int kComposerLimit = 20000; // characters

bool ensureWindow();
void showWindow(bool activate);
void hideWindow();
void closeWindow();
bool isVisible();
void refresh(bool force);
void refreshIfOpen();
void setStatus(const std::string& text, bool isError);
void send();
void retryLatest();
void draw(pm::ui::Ui& ui);

// The first rectangle of the window (screen device pixels, the client area): the stored one when
// it parses with sides above 0 and meets a monitor (with positioned false only its size is used),
// else 330 × 460 (× scale, truncated) with its right edge 40 left of the reference's right and
// its top 120 below the reference's top; the reference is the owner's outer rectangle, or the
// work area without one.
pm::ui::RECT initialFrame(const std::string& stored, const std::optional<pm::ui::RECT>& owner, double scale,
                          const pm::ui::RECT& workArea, const std::vector<pm::ui::RECT>& monitors,
                          bool positioned);
// The smallest client size: px(300) × px(380).
pm::ui::SIZE minimumClientSize(float scale);
void savePlacement();

// Attachment intake.
void attachFromDialog();
// Attaches copied files or a copied picture; false only when the clipboard offers neither.
bool paste();
void attachFiles(const std::vector<std::string>& paths);
void addAttachment(Attachment record);
// "n/6  " and the names joined with ", "; empty without attachments.
std::string attachmentSummary();
// Makes the window take dropped files (a text/uri-list).
void acceptDrops(void* window);
// The local paths of a dropped or copied text/uri-list.
std::vector<std::string> droppedFiles(const std::string& uriList);

// Tests of the hub without a display: the window counts as shown or hidden (nothing: the real
// answer again).
void setVisibleForTesting(std::optional<bool> visible);

} // namespace pm::feedback::detail
