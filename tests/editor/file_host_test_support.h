// SPDX-License-Identifier: GPL-3.0-or-later
// What the file-host tests share: a stage that records what the host hands it, a fake render
// function that records its calls and can be held on a latch, and a host on a drained fake UI
// queue that the test settles (runs the render queue and the UI posts until the host is idle).
// The waits here wait for what they check, however long a slow or sanitized run takes; a wait that
// never ends is a hang, which the test's own timeout ends.
#pragma once

#include "develop/raw_engine_switches.h"
#include "develop/render_cancel.h"
#include "editor/editor_window_stage.h"
#include "editor/file_host.h"
#include "foundation/compat/cf_object.h"
#include "foundation/compat/ns_utilities.h"
#include "foundation/log.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace host_test {

using ImageRef = CFRef<const __CGImage>;

// An RGBA image of width × height pixels of one colour.
inline CGImageRef solidImage(uint64_t width, uint64_t height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> px(size_t(width * height * 4));
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = 255;
  }
  CFRef<const __CFData> data(CFDataCreateWithVector(std::move(px)));
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
  return CGImageCreate(width, height, 8, 32, width * 4, nullptr, kBitmapAlphaNoneSkipLast, provider.get());
}

// The render function the tests install: records each call (size, develop, the thread's decoder
// override) and answers a small image, nothing, or an exception; while held, calls wait.
class FakeRenderer {
public:
  struct Call {
    int64_t size = 0;
    ns::Dict develop;
    int32_t engine = -1;
    bool withError = false;
    bool cancelled = false; // the thread's render stop flag was raised when the call went on
  };
  enum class Answer { image, none, exception };

  PMEditorRenderFunction function() {
    return [this](const std::string&, const ns::Dict& develop, int64_t size, ns::Error* error) -> CGImageRef {
      Answer answer;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        calls_.push_back({size, develop, pm::develop::JWRawThreadDecoderEngine(), error != nullptr});
        const size_t index = calls_.size() - 1;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_ || passes_ > 0; });
        if (held_) --passes_;
        calls_[index].cancelled = pm::develop::renderCancelled();
        ++returned_;
        changed_.notify_all();
        answer = answer_;
      }
      if (answer == Answer::exception) throw std::runtime_error("render function threw");
      if (answer == Answer::none) {
        if (error) *error = ns::Error{"fake failure", 3, {}};
        return nullptr;
      }
      // Small frames keep the tests fast; the side is capped but follows the size asked.
      const uint64_t side = uint64_t(std::min<int64_t>(std::max<int64_t>(size, 2), 64));
      return solidImage(side, side / 2 + 1, 200, 100, 50);
    };
  }
  void hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    passes_ = 0;
    changed_.notify_all();
  }
  // Lets one held call return; the calls after it are held still.
  void releaseOne() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++passes_;
    changed_.notify_all();
  }
  void answer(Answer a) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = a;
  }
  // Waits until at least n calls were made; true then (for ASSERT_TRUE at the call sites).
  bool waitForCalls(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return calls_.size() >= n; });
    return true;
  }
  std::vector<Call> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
  }
  // Waits until at least n calls got past the hold; true then.
  bool waitForReturns(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return returned_ >= n; });
    return true;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
  size_t returned_ = 0;
  bool held_ = false;
  size_t passes_ = 0;
  Answer answer_ = Answer::image;
};

// A stage that records every delivery (and still keeps them as the real stage does).
class RecordingStage : public PMEditorWindowStage {
public:
  using PMEditorWindowStage::PMEditorWindowStage;
  std::vector<std::string> log;
  std::vector<std::string> messages;
  std::vector<float> histogram;
  int snapshots = 0;
  std::shared_ptr<const PMEditorSnapshot> lastSnapshot;
  bool toneCurveOpen = false;

  void setSnapshot(std::shared_ptr<const PMEditorSnapshot> s) override {
    ++snapshots;
    lastSnapshot = s;
    PMEditorWindowStage::setSnapshot(std::move(s));
  }
  void showMessage(const std::string& text) override {
    messages.push_back(text);
    PMEditorWindowStage::showMessage(text);
  }
  void setHistogram(const float* bins, size_t count) override {
    histogram.assign(bins, bins + count);
    log.push_back("histogram");
    PMEditorWindowStage::setHistogram(bins, count);
  }
  void setImageStats(const float* values, size_t count) override {
    log.push_back(values ? "stats" : "stats none");
    PMEditorWindowStage::setImageStats(values, count);
  }
  void resetViewState() override {
    log.push_back("reset");
    PMEditorWindowStage::resetViewState();
  }
  bool isToneCurveOpen() const override { return toneCurveOpen; }
  int64_t viewerSide = 0; // the viewer's longer side in pixels (0: not laid out)
  int64_t viewerPixelLongSide() const override { return viewerSide; }
  void setSDRImage(const uint8_t* p, size_t n, int64_t w, int64_t h, const std::string& name) override {
    log.push_back("sdr " + name);
    PMEditorWindowStage::setSDRImage(p, n, w, h, name);
  }
  void setHDRImage(const uint8_t* p, size_t n, int64_t w, int64_t h, const std::string& name) override {
    log.push_back("hdr " + name);
    PMEditorWindowStage::setHDRImage(p, n, w, h, name);
  }
  void setFullTierImage(const uint8_t* p, size_t n, int64_t w, int64_t h, bool hdr, const std::string& name,
                        const std::string& base) override {
    log.push_back("tier " + name + " base " + base);
    PMEditorWindowStage::setFullTierImage(p, n, w, h, hdr, name, base);
  }
  // The deliveries whose text starts with prefix.
  std::vector<std::string> only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : log)
      if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
  }
};

// A file host on the fake UI queue with the fake renderer and a recording stage attached.
class HostTest : public ::testing::Test {
protected:
  double clock = 1000;
  std::unique_ptr<pm::test::UiQueue> queue;
  FakeRenderer renderer;
  std::unique_ptr<PMEditorFileHost> host;
  std::unique_ptr<RecordingStage> stage;
  std::vector<std::string> events; // onBusy, onFrame, onUndoChanged, onTitle

  void SetUp() override {
    ns::registerMainThread();
    queue = std::make_unique<pm::test::UiQueue>(clock);
    host = std::make_unique<PMEditorFileHost>();
    host->renderFunction = renderer.function();
    host->onBusy = [this](bool busy) { events.push_back(busy ? "busy" : "idle"); };
    host->onFrame = [this](const std::string& key, int64_t w, int64_t, bool extended, double) {
      events.push_back("frame " + std::to_string(w) + (extended ? " hdr " : " ") + key);
    };
    host->onUndoChanged = [this](const std::string& name) { events.push_back("undo '" + name + "'"); };
    host->onTitle = [this](const std::string& title) { events.push_back("title " + title); };
    stage = std::make_unique<RecordingStage>(host.get());
    host->setStage(stage.get());
  }
  void TearDown() override {
    renderer.release();
    settle();
    host.reset();
    stage.reset();
    queue.reset();
  }

  // Runs UI posts until the host has no render in flight and nothing is posted. A render in
  // flight ends with the delivery the render queue posts, so while one is, this waits for that post.
  void settle() {
    for (;;) {
      queue->pump();
      if (host && host->inFlight)
        queue->waitForPosted(1);
      else if (queue->postedCount() == 0)
        return;
    }
  }
  // Waits until the render queue posted n deliveries, without running them; true then.
  bool waitForPosted(size_t n) {
    queue->waitForPosted(n);
    return true;
  }
  void open(const std::string& path = "/photos/a.jpg", std::optional<ns::Dict> develop = ns::Dict()) {
    host->openPath_develop_title(path, develop, std::nullopt);
  }
  // Events whose text starts with prefix.
  std::vector<std::string> eventsLike(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& e : events)
      if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    return out;
  }
  static size_t logCount(const std::string& text) {
    const std::string log = pm::test::readFile(pm::log::filePath());
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
};

} // namespace host_test
