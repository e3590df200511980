// SPDX-License-Identifier: GPL-3.0-or-later
// A small window that shows one long task: a message, a detail line, a bar (a fraction, or a
// pulse while the amount is unknown) and Cancel. UI thread only; none of these functions may be
// called from another thread (workers post to the UI thread, which calls the setters).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pm::ui {

class ProgressPanel {
public:
  // The panel's state; the GTK widgets are null when the window could not be made or once closed.
  struct State {
    void* owner = nullptr;      // GtkWindow
    bool disabledOwner = false; // the panel is modal over its owner until closed
    std::string message;
    std::string detail;
    std::string cancelTitle;
    double fraction = 0; // 0..1 (drawn clamped); negative: unknown, the bar pulses
    int ticks = 0;       // pulses shown so far
    bool cancelEnabled = true;
    bool closed = false;
    std::function<void()> onCancel;
    void* window = nullptr; // GtkWindow
    void* messageLabel = nullptr;
    void* detailLabel = nullptr;
    void* bar = nullptr; // GtkProgressBar
    void* cancelButton = nullptr;
    unsigned timer = 0;
  };

  // States of closed panels, kept until the next show: a cancel action may drop the last pointer
  // to its panel while the panel's own handler runs.
  static std::vector<std::shared_ptr<State>>& retired();

  // Shows a panel transient for owner (a GtkWindow, or null), modal over it when disableOwner.
  // Escape, the close box and Cancel run onCancel (while Cancel is enabled); the panel never
  // closes itself. Without a display the panel is inert: every call is harmless.
  static std::shared_ptr<ProgressPanel> show(void* owner, const std::string& title,
                                             const std::string& message, const std::string& cancelTitle,
                                             bool disableOwner, std::function<void()> onCancel);

  void setMessage(const std::string& text);
  // fraction 0..1 (outside drawn clamped), negative for a pulsing bar; detail is the second line.
  void setProgress(double fraction, const std::string& detail);
  void setCancelEnabled(bool enabled);
  // The panel's GtkWindow; null once closed or when it has none.
  void* hwnd() const;
  // Closes the window and releases onCancel; later calls do nothing.
  void close();

  ~ProgressPanel();

  std::shared_ptr<State> state;
};

} // namespace pm::ui
