// SPDX-License-Identifier: GPL-3.0-or-later
// The crop page: aspect chips, Swap Aspect, Reset Crop, the presses by id, the straighten commit,
// its row presses and nodes, and the aspect ratio of RAF headers written here.
#include "editor/panels/crop_page.h"
#include "editor/panels/crop_tools.h"
#include "panels_graphs_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

using graphs_test::GraphHost;
using panels_test::Context;
using graphs_test::tableRow;

// A 6000 × 4000 photo whose whole frame the crop page shows at 1500 × 1000.
void wholeFrame(Context& c, double l = 0, double t = 0, double r = 1, double b = 1) {
  nui::ImageStore::Entry entry;
  entry.width = 1500;
  entry.height = 1000;
  (*c).images.entries["render|crop"] = entry;
  (*c).photoImageName.current = "render|crop";
  c.panels().cropPageOpen = true;
  c.snapshot->cropLeft = l, c.snapshot->cropTop = t, c.snapshot->cropRight = r, c.snapshot->cropBottom = b;
  c.commit();
}

void expectCrop(const std::vector<double>& got, std::array<double, 4> want) {
  ASSERT_EQ(got.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << "edge " << i;
}

TEST(CropPage, ChipsOnAWholeLandscapeFrame) {
  struct Case {
    int32_t chip;
    bool commits;
    std::array<double, 4> crop;
  } cases[] = {
      {3, true, {1.0 / 6, 0, 5.0 / 6, 1}},             // 1:1
      {13, true, {0, 0.078125, 1, 0.921875}},          // 16:9
      {8, true, {0.5 - 2.0 / 9, 0, 0.5 + 2.0 / 9, 1}}, // 2:3: 2666.7 of 6000 wide
      {1, false, {}},                                  // Original: already the whole frame
      {0, false, {}},                                  // Used by Camera without a RAF: as Original
  };
  for (const Case& k : cases) {
    GraphHost host;
    Context c(&host);
    wholeFrame(c);
    pme::applyCropChip(*c, k.chip);
    SCOPED_TRACE(pme::cropChipTitle(k.chip));
    EXPECT_EQ(c.panels().cropChip, k.chip);
    EXPECT_TRUE(c.panels().aspectLock);
    ASSERT_EQ(host.crops.size(), k.commits ? 1u : 0u);
    if (k.commits) {
      expectCrop(host.crops[0], k.crop);
      EXPECT_EQ(host.cropNames[0], "Crop");
    }
  }
}

TEST(CropPage, OriginalOnATallCropIsPortraitAndCustomOnlyFreesTheAspect) {
  GraphHost host;
  Context c(&host);
  wholeFrame(c, 0.3, 0, 0.7, 1); // 2400 × 4000 pixels
  pme::applyCropChip(*c, 1);
  ASSERT_EQ(host.crops.size(), 1u);
  expectCrop(host.crops[0], {0.3, 0.05, 0.7, 0.95}); // 2400 × 3600: 2 : 3
  pme::applyCropChip(*c, 2);
  EXPECT_FALSE(c.panels().aspectLock);
  EXPECT_EQ(c.panels().cropChip, 2);
  EXPECT_EQ(host.crops.size(), 1u);
  // Reset Crop selects Original and constrains again; the crop is not the whole frame, so the
  // host resets the section.
  pme::resetCrop(*c);
  EXPECT_TRUE(c.panels().aspectLock);
  EXPECT_EQ(c.panels().cropChip, 1);
  ASSERT_EQ(host.resets.size(), 1u);
  EXPECT_EQ(host.resets[0].section, "crop");
  EXPECT_TRUE(host.resets[0].slots.empty());
  EXPECT_EQ(host.resets[0].name, "Reset Crop");
  wholeFrame(c);
  pme::resetCrop(*c);
  EXPECT_EQ(host.resets.size(), 1u); // already reset: no step
}

TEST(CropPage, SwapAspectOfTheWholeFrame) {
  GraphHost host;
  Context c(&host);
  wholeFrame(c);
  pme::swapCropAspect(*c);
  ASSERT_EQ(host.crops.size(), 1u);
  expectCrop(host.crops[0], {0.5 - 2.0 / 9, 0, 0.5 + 2.0 / 9, 1});
  EXPECT_NEAR(host.crops[0][0], 0.27777777, 1e-7);
}

TEST(CropPage, TheGateAndAnUnknownSizeChangeNothing) {
  GraphHost host;
  Context none(&host, false);
  pme::applyCropChip(*none, 3);
  EXPECT_EQ(none.panels().cropChip, 1); // refused by the gate: not chosen either
  EXPECT_EQ((*none).message, "Develop: no photo");
  Context c(&host); // a photo without a preview size
  pme::applyCropChip(*c, 3);
  EXPECT_EQ(c.panels().cropChip, 3);
  pme::swapCropAspect(*c);
  EXPECT_TRUE(host.crops.empty());
  // A photo that cannot be edited shows its edit message.
  c.snapshot->editable = false;
  c.snapshot->editMessage = "Read-only photo";
  c.commit();
  pme::resetCrop(*c);
  EXPECT_EQ((*c).message, "Read-only photo");
  EXPECT_TRUE(host.resets.empty());
}

TEST(CropPage, PressesById) {
  struct Case {
    const char* name;
    bool answer;
    int32_t chip; // chosen afterwards
    size_t crops; // commits afterwards
    bool constrain;
  } cases[] = {
      {"chip#", true, 0, 0, true},   // no digits: chip 0, as Original here
      {"chip#21", true, 1, 0, true}, // outside 0..20: nothing
      {"chip#-1", true, 1, 0, true},    {"chip#13", true, 13, 1, true},
      {"chip", false, 1, 0, true},      {"Constrain", false, 1, 0, true}, // case matters
      {"constrain", true, 1, 0, false}, {"swap", true, 1, 1, true},
      {"resetCrop", true, 1, 0, true},  {"nothing", false, 1, 0, true},
  };
  for (const Case& k : cases) {
    GraphHost host;
    Context c(&host);
    wholeFrame(c);
    SCOPED_TRACE(k.name);
    EXPECT_EQ(pme::pressCropControl(*c, k.name), k.answer);
    EXPECT_EQ(c.panels().cropChip, k.chip);
    EXPECT_EQ(host.crops.size(), k.crops);
    EXPECT_EQ(c.panels().aspectLock, k.constrain);
  }
  GraphHost host;
  Context c(&host);
  wholeFrame(c);
  EXPECT_TRUE(pme::pressCropControl(*c, "level"));
  EXPECT_TRUE(c.panels().levelOn);
}

TEST(CropPage, StraightenCommitsRoundAndClamp) {
  struct Case {
    double angle;
    bool commits;
    double stored;
  } cases[] = {{12.345, true, 12.3}, {50, true, 45}, {-90, true, -45}, {0.004, false, 0}};
  for (const Case& k : cases) {
    GraphHost host;
    Context c(&host);
    pme::commitStraighten(*c, k.angle);
    ASSERT_EQ(host.straightens.size(), k.commits ? 1u : 0u) << k.angle;
    if (k.commits) EXPECT_DOUBLE_EQ(host.straightens[0], k.stored);
    EXPECT_EQ(host.liveEnds, k.commits ? 0 : 1) << k.angle; // equal to the stored angle: live end
  }
}

TEST(CropPage, RowPressesHoverAndNodes) {
  GraphHost host;
  Context c(&host);
  wholeFrame(c);
  const pme::Placed chips{&tableRow("cropPresets", pme::PanelRow::kMenu), {0, 100, 300, 214}};
  const pme::Placed aspect{&tableRow("cropAspect", pme::PanelRow::kMenu), {0, 400, 300, 30}};
  const pme::Placed actions{&tableRow("cropActions", pme::PanelRow::kMenu), {0, 500, 300, 30}};
  EXPECT_EQ(pme::cropRowHeight(*chips.row), 214);
  EXPECT_EQ(pme::cropRowHeight(*aspect.row), 30);
  EXPECT_TRUE(pme::isCropRow(*actions.row));

  // Chip 3 ("1:1") is the first of the second line: x 10..99.33, y 134..158.
  const nui::Rect one = pme::cropChipRect(chips.rect, 3);
  EXPECT_FLOAT_EQ(one.x, 10);
  EXPECT_FLOAT_EQ(one.y, 134);
  EXPECT_FLOAT_EQ(one.w, (300 - 32) / 3.0f);
  EXPECT_EQ(pme::cropRowHoverKey(*c, chips, 20, 140), "cropPresets#3");
  EXPECT_EQ(pme::cropRowHoverKey(*c, chips, 20, 131), ""); // between two lines
  EXPECT_TRUE(pme::cropRowMouseDown(*c, chips, 20, 131));
  EXPECT_TRUE(host.crops.empty());
  EXPECT_TRUE(pme::cropRowMouseDown(*c, chips, 20, 140));
  ASSERT_EQ(host.crops.size(), 1u);
  expectCrop(host.crops[0], {1.0 / 6, 0, 5.0 / 6, 1});

  // Constrain: the box's enlarged area and the label toggle it; the swap button swaps.
  EXPECT_TRUE(pme::cropRowMouseDown(*c, aspect, 9, 406)); // box at (12, 409), 4 left and 3 up
  EXPECT_FALSE(c.panels().aspectLock);
  EXPECT_TRUE(pme::cropRowMouseDown(*c, aspect, 100, 415)); // the label
  EXPECT_TRUE(c.panels().aspectLock);
  EXPECT_TRUE(pme::cropRowMouseDown(*c, aspect, 275, 415)); // Swap Aspect
  EXPECT_EQ(host.crops.size(), 2u);
  EXPECT_EQ(pme::cropRowHoverKey(*c, aspect, 275, 415), "cropAspect");
  EXPECT_EQ(pme::cropRowHoverKey(*c, aspect, 275, 431), "");

  (*c).nodes.clear();
  pme::addCropRowNodes(*c, chips, chips.rect);
  pme::addCropRowNodes(*c, aspect, {});
  pme::addCropRowNodes(*c, actions, actions.rect);
  ASSERT_EQ((*c).nodes.size(), 21u + 2 + 1);
  const nui::Node& n3 = (*c).nodes[3];
  EXPECT_EQ(n3.id, "editor.develop.crop.chip#3");
  EXPECT_EQ(n3.role, nui::RoleRadio);
  EXPECT_EQ(n3.name, "1:1");
  EXPECT_TRUE(n3.on); // chosen by the press above
  EXPECT_TRUE(n3.enabled);
  EXPECT_GT(n3.visibleRect.w, 0);
  const nui::Node& constrain = (*c).nodes[21];
  EXPECT_EQ(constrain.id, "editor.develop.crop.constrain");
  EXPECT_EQ(constrain.role, nui::RoleCheckbox);
  EXPECT_FLOAT_EQ(constrain.rect.w, 300 - 56);
  EXPECT_EQ(constrain.visibleRect.w, 0); // the row is scrolled out: the node stays, unseen
  EXPECT_EQ((*c).nodes[22].id, "editor.develop.crop.swap");
  const nui::Node& reset = (*c).nodes[23];
  EXPECT_EQ(reset.id, "editor.develop.straighten.resetCrop");
  EXPECT_EQ(reset.name, "Reset Crop");
  EXPECT_FALSE(reset.enabled); // the develop's crop is still the whole frame
}

// A RAF header with a directory of entries (tag, bytes) at the offset it names.
struct RafEntry {
  uint16_t tag;
  std::vector<uint8_t> bytes;
};
std::string writeRaf(const std::string& name, const std::vector<RafEntry>& entries, uint32_t offset = 112,
                     int32_t lengthChange = 0, uint32_t extraCount = 0, size_t cut = 0) {
  std::vector<uint8_t> dir;
  const auto be32 = [](std::vector<uint8_t>& v, uint32_t n) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(n >> s));
  };
  be32(dir, uint32_t(entries.size()) + extraCount);
  for (const RafEntry& e : entries) {
    dir.push_back(uint8_t(e.tag >> 8)), dir.push_back(uint8_t(e.tag));
    dir.push_back(uint8_t(e.bytes.size() >> 8)), dir.push_back(uint8_t(e.bytes.size()));
    dir.insert(dir.end(), e.bytes.begin(), e.bytes.end());
  }
  std::vector<uint8_t> file(112, 0);
  std::memcpy(file.data(), "FUJIFILMCCD-RAW 0201FF383501", 28);
  std::vector<uint8_t> words;
  be32(words, offset);
  be32(words, uint32_t(int64_t(dir.size()) + lengthChange));
  std::copy(words.begin(), words.end(), file.begin() + 92);
  file.resize(std::max<size_t>(file.size(), offset), 0);
  file.insert(file.end(), dir.begin(), dir.end());
  file.resize(file.size() - cut);
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  return path;
}

TEST(CropPage, RafHeaderRatio) {
  const RafEntry other{0x0100, {1, 2, 3, 4, 5, 6}};
  const RafEntry ratio{0x0115, {0, 2, 0, 3}};
  struct Case {
    const char* name;
    std::string path;
    float ratio;
  } cases[] = {
      {"2:3 after another entry", writeRaf("a.raf", {other, ratio}), 1.5f},
      {"at a later offset", writeRaf("b.raf", {ratio}, 300), 1.5f},
      {"ratio 6", writeRaf("c.raf", {{0x0115, {0, 1, 0, 6}}}), 0},
      {"a zero", writeRaf("d.raf", {{0x0115, {0, 0, 0, 6}}}), 0},
      {"tag of another size", writeRaf("e.raf", {{0x0115, {0, 2, 0, 3, 0, 0}}}), 0},
      {"no tag", writeRaf("f.raf", {other}), 0},
      {"offset inside the header", writeRaf("g.raf", {ratio}, 100), 0},
      {"length beyond the file", writeRaf("h.raf", {ratio}, 112, 40), 0},
      {"length below 4", writeRaf("i.raf", {}, 112, -1), 0},
      {"entry running past the directory", writeRaf("j.raf", {other, {0x0115, {0, 2}}}, 112, 0), 0},
      {"count beyond the entries", writeRaf("k.raf", {other}, 112, 0, 5), 0},
      {"truncated file", writeRaf("l.raf", {other, ratio}, 112, 0, 0, 3), 0},
      {"missing", "/nonexistent/x.raf", 0},
  };
  for (const Case& k : cases) EXPECT_FLOAT_EQ(pme::rafAspectRatio(k.path), k.ratio) << k.name;
  // An entry that claims more bytes than the directory holds.
  std::string path = writeRaf("m.raf", {ratio});
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(112 + 4 + 2);
    const char big[2] = {char(0x7F), char(0xFF)};
    f.write(big, 2);
  }
  EXPECT_EQ(pme::rafAspectRatio(path), 0);
}

TEST(CropPage, AFifoNamedRafIsRefusedAtOnce) {
  const std::string path = (std::filesystem::temp_directory_path() / "pipe.raf").string();
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(pme::rafAspectRatio(path), 0); // no writer: a blocking open would hang here
}

TEST(CropPage, UsedByCameraTakesTheRafRatio) {
  GraphHost host;
  Context c(&host);
  c.snapshot->photoPaths = {writeRaf("wide.raf", {{0x0115, {0, 1, 0, 2}}})}; // 2 : 1
  c.snapshot->photoIndex = 0;
  wholeFrame(c);
  pme::applyCropChip(*c, 0);
  ASSERT_EQ(host.crops.size(), 1u);
  expectCrop(host.crops[0], {0, 0.125, 1, 0.875});
}

} // namespace
