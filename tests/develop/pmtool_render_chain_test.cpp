// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool render --chain with a graph: a splitter and a combiner that swap red and blue turn a red
// picture blue (as ImageMagick reads the output); a chain file that cannot be read is refused.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace pmtool_render_chain_test {
namespace {

std::string pmtool() {
  return pm::test::binPath("pmtool");
}

// ImageMagick's mean of a channel expression over the file, in 0..1.
double mean(const std::string& path, const std::string& expression) {
  std::string out;
  EXPECT_EQ(
      pm::test::run({"convert", path, "-colorspace", "RGB", "-format", "%[fx:" + expression + "]", "info:"},
                    &out),
      0)
      << out;
  return std::atof(out.c_str());
}

class PmtoolRenderChain : public ::testing::Test {
protected:
  void SetUp() override {
    if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
    dir = pm::test::makeTempDir("render-chain");
  }
  std::string file(const std::string& name, const std::string& text = {}) {
    const std::string path = dir + "/" + name;
    if (!text.empty()) {
      EXPECT_TRUE(pm::test::writeFile(path, text));
    }
    return path;
  }
  int render(std::vector<std::string> args, std::string* log = nullptr) {
    args.insert(args.begin(), {pmtool(), "render"});
    return pm::test::run(args, log);
  }
  std::string dir;
};

TEST_F(PmtoolRenderChain, GraphSwapsRedAndBlue) {
  const std::string png = file("red.png");
  ASSERT_EQ(pm::test::run({"convert", "-size", "32x24", "xc:rgb(200,30,20)", png}), 0);
  const std::string graph =
      file("swap.json", R"([{"cr":{},"nodeID":"a","inputs":[]},)"
                        R"({"cr":{},"kind":"splitter","nodeID":"s","inputs":["a"]},)"
                        R"({"cr":{},"kind":"combiner","nodeID":"c","inputs":["s#2","s#1","s#0"]}])");
  std::string log;
  ASSERT_EQ(render({png, file("plain.png")}, &log), 0) << log;
  ASSERT_EQ(render({png, file("swapped.tif"), "--chain", graph}, &log), 0) << log;
  EXPECT_NEAR(mean(file("swapped.tif"), "mean.b"), mean(file("plain.png"), "mean.r"), 0.01);
  EXPECT_NEAR(mean(file("swapped.tif"), "mean.r"), mean(file("plain.png"), "mean.b"), 0.01);
}

TEST_F(PmtoolRenderChain, AMissingChainFileIsRefused) {
  const std::string png = file("grey.png");
  ASSERT_EQ(pm::test::run({"convert", "-size", "8x8", "xc:gray", png}), 0);
  std::string log;
  EXPECT_EQ(render({png, file("o.png"), "--chain", dir + "/missing.json"}, &log), 1);
  EXPECT_NE(log.find("cannot read the chain"), std::string::npos) << log;
}

} // namespace
} // namespace pmtool_render_chain_test
