// SPDX-License-Identifier: GPL-3.0-or-later
// What the Negative Development tests of the controller share: a preview develop that gives film
// pictures the test designs (an orange film base with ramps, a chosen share of the inside clipped
// at each Exposure value), and running the measuring queue and the UI posts until both are idle.
#pragma once

#include "editor/controller_negative.h"
#include "editor/develop_map.h"
#include "model/work_queues.h"
#include "tests/editor/controller_test_support.h"

#include <atomic>
#include <map>
#include <mutex>

namespace negative_test {

using namespace controller_test;

// The film picture: 100 × 100 pixels, so a border of 5 % leaves an inside of 90 × 90 = 8100
// pixels; `clipped` of them (row by row from the inside's corner) have red at 255.
inline std::vector<uint8_t> filmPicture(int width, int height, int clipped) {
  std::vector<uint8_t> p(size_t(width) * size_t(height) * 4);
  const int mx = int(std::lround(width * 0.05)), my = int(std::lround(height * 0.05));
  int left = clipped;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* q = &p[(size_t(y) * size_t(width) + size_t(x)) * 4];
      // An orange base, brighter to the right: red above green above blue.
      q[0] = uint8_t(150 + x * 80 / width);
      q[1] = uint8_t(90 + x * 50 / width);
      q[2] = uint8_t(40 + x * 30 / width);
      q[3] = 255;
      const bool inside = y >= my && y < height - my && x >= mx && x < width - mx;
      if (inside && left > 0) {
        q[0] = 255;
        --left;
      }
    }
  return p;
}

class NegativeTest : public ControllerTest {
protected:
  std::mutex lock;
  std::map<double, double> clippedAt; // Exposure → clipped share of the inside (0 elsewhere)
  int width = 100, height = 100;
  bool developFails = false;
  std::atomic<int> develops{0};
  std::vector<double> developedEv;
  std::vector<uint8_t> picture; // when set, the develop's picture (width × height RGBA)

  void SetUp() override {
    ControllerTest::SetUp();
    pm::editor::setDevelopPreviewFunction([this](const std::string&, const ns::Dict& develop,
                                                 int64_t longEdge, std::vector<uint8_t>& pixels, int64_t& w,
                                                 int64_t& h) {
      ++develops;
      std::lock_guard<std::mutex> hold(lock);
      EXPECT_EQ(longEdge, 1024);
      const double ev = pm::editor::slotValues(develop)[0];
      developedEv.push_back(ev);
      if (developFails) return false;
      const auto found = clippedAt.find(ev);
      const double share = found == clippedAt.end() ? 0.0 : found->second;
      const int inside =
          (width - 2 * int(std::lround(width * 0.05))) * (height - 2 * int(std::lround(height * 0.05)));
      pixels = !picture.empty() ? picture : filmPicture(width, height, int(std::ceil(share * inside - 1e-9)));
      w = width;
      h = height;
      return true;
    });
  }
  void TearDown() override {
    measureAll();
    pm::editor::setDevelopPreviewFunction({});
    ControllerTest::TearDown();
  }
  // Runs the measures and their UI steps until nothing is left (bounded).
  void measureAll() {
    for (int round = 0; round < 100; ++round) {
      pm::editor::detail::negativeQueue().waitUntilIdle();
      if (queue->postedCount() == 0) return;
      queue->pump();
    }
    ADD_FAILURE() << "the measures did not settle";
  }
  std::optional<pm::negative::Settings> record() const {
    return pm::editor::detail::readNegative(controller->develop);
  }
  std::vector<double> slots() const { return pm::editor::slotValues(controller->develop); }
  // The photo's develop with Basic slots off rest and a red curve, to see what a conversion resets.
  static ns::Dict busyDevelop() {
    ns::Dict d;
    d.set("cr.adj.n", ns::Any(int64_t(5)));
    const double values[5] = {0.7, 12, -4, 20, 30};
    for (int i = 0; i < 5; ++i) d.set("cr.adj." + std::to_string(i), ns::Any(values[i]));
    d.set("cr.tcR.n", ns::Any(int64_t(4)));
    const double curve[4] = {0, 0.1, 1, 0.9};
    for (int i = 0; i < 4; ++i) d.set("cr.tcR." + std::to_string(i), ns::Any(curve[i]));
    return d;
  }
  // Converts the open photo at 0 EV with nothing clipped.
  void convert() {
    controller->negativeSetEnabled(true);
    measureAll();
    ASSERT_TRUE(record() && record()->converted) << controller->negativeStatusText;
  }
};

} // namespace negative_test
