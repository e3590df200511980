// SPDX-License-Identifier: GPL-3.0-or-later
// The model runtime: loading ONNX Runtime (the real library beside the tests, and libraries that
// stand in its place), sessions of the tiny models, their runs and the model handle.
#include "ai/model_handle.h"
#include "ai/model_runtime.h"
#include "tests/ai/ai_test_support.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using pm::ai::ModelSession;
using pm::ai::VXAITensor;
using pm::test::ai::logCount;
using pm::test::ai::modelPath;

std::unique_ptr<ModelSession> open(const std::string& file) {
  std::string error;
  auto session = pm::ai::openModel(modelPath(file), &error);
  EXPECT_TRUE(session) << file << ": " << error;
  return session;
}

TEST(ModelRuntime, TheLibraryBesideTheProgramLoadsOnceAndSaysSo) {
  pm::ai::resetRuntimeForTesting();
  std::string error;
  ASSERT_TRUE(pm::ai::runtimeLibrariesPresent(&error)) << error;
  ASSERT_TRUE(pm::ai::ensureRuntime(&error)) << error;
  EXPECT_TRUE(pm::ai::ensureRuntime());
  const std::string version = pm::ai::runtime().version;
  EXPECT_EQ(0u, version.rfind("1.", 0)) << version;
  EXPECT_EQ(1, logCount("[ai] ONNX Runtime " + version + " loaded from " + pm::ai::executableFolder()));
  EXPECT_EQ(0, logCount("not loaded"));
}

TEST(ModelRuntime, EachFailedLoadHasItsText) {
  const std::string empty = pm::test::makeTempDir("no-library");
  const std::string folderNamed = pm::test::makeTempDir("folder-named");
  std::filesystem::create_directory(folderNamed + "/libonnxruntime.so.1");
  const std::string notElf = pm::test::makeTempDir("not-elf");
  ASSERT_TRUE(pm::test::writeFile(notElf + "/libonnxruntime.so.1", "not a library"));
  const std::string missingText =
      "the on-device AI library (libonnxruntime.so.1) is not beside plovermark (build: "
      "scripts/setup.d/onnxruntime.sh; installed: reinstall Plovermark)";
  struct Case {
    std::string folder;
    std::string error; // the whole text, or its beginning when prefix
    bool prefix;
  } cases[] = {
      {empty, missingText, false},
      {folderNamed, missingText, false},
      {notElf, "the on-device AI runtime could not be loaded: ", true},
      {pm::test::ai::fakeRuntimeFolder("too_old"),
       "the on-device AI runtime is too old (found 1.0.0-test, needs 1.22 or later)", false},
      {pm::test::ai::fakeRuntimeFolder("no_version"),
       "the on-device AI runtime is too old (found ?, needs 1.22 or later)", false},
      {pm::test::ai::fakeRuntimeFolder("null_base"),
       "the on-device AI runtime could not be loaded: OrtGetApiBase is missing", false},
      {pm::test::ai::fakeRuntimeFolder("no_export"),
       "the on-device AI runtime could not be loaded: OrtGetApiBase is missing", false},
  };
  for (const Case& c : cases) {
    pm::ai::setExecutableFolderForTesting(c.folder);
    pm::ai::Runtime r;
    EXPECT_FALSE(pm::ai::loadRuntime(r)) << c.folder;
    if (c.prefix) {
      EXPECT_EQ(0u, r.error.rfind(c.error, 0)) << r.error;
      EXPECT_GT(r.error.size(), c.error.size()) << "the loader's own reason follows";
    } else {
      EXPECT_EQ(c.error, r.error) << c.folder;
    }
  }
  pm::ai::setExecutableFolderForTesting("");
}

TEST(ModelRuntime, AFailedLoadIsNotTriedAgainAndLoggedOnce) {
  pm::ai::setExecutableFolderForTesting(pm::test::ai::fakeRuntimeFolder("too_old"));
  pm::ai::resetRuntimeForTesting();
  const std::string expected = "the on-device AI runtime is too old (found 1.0.0-test, needs 1.22 or later)";
  std::string first, second, opened;
  EXPECT_FALSE(pm::ai::ensureRuntime(&first));
  EXPECT_FALSE(pm::ai::ensureRuntime(&second));
  EXPECT_FALSE(pm::ai::openModel(modelPath("scalar.onnx"), &opened));
  EXPECT_EQ(expected, first);
  EXPECT_EQ(expected, second);
  EXPECT_EQ(expected, opened); // the runtime's text, unchanged
  EXPECT_EQ(1, logCount("[ai] ONNX Runtime not loaded: " + expected));
  pm::ai::setExecutableFolderForTesting("");
}

TEST(ModelRuntime, PortsCarryNamesElementTypesAndShapes) {
  auto half = open("half_ports.onnx");
  auto image = open("image_1024.onnx");
  auto free = open("embedding_free.onnx");
  ASSERT_TRUE(half && image && free);
  EXPECT_EQ("CPU", half->device);
  EXPECT_EQ("the DirectML provider is not in this runtime", half->directMLNote);
  ASSERT_EQ(1u, half->inputs.size());
  EXPECT_EQ("x", half->inputs[0].name);
  EXPECT_EQ(10, half->inputs[0].elementType);
  EXPECT_EQ(std::vector<int64_t>{4}, half->inputs[0].shape);
  ASSERT_EQ(3u, half->outputs.size());
  EXPECT_EQ("as_half", half->outputs[0].name);
  EXPECT_EQ(10, half->outputs[0].elementType);
  EXPECT_EQ(11, half->outputs[1].elementType);
  EXPECT_EQ(7, half->outputs[2].elementType);
  EXPECT_EQ((std::vector<int64_t>{1, 3, 1024, 1024}), image->inputs[0].shape);
  EXPECT_EQ((std::vector<int64_t>{1, 3, -1, -1}), free->inputs[0].shape);
}

TEST(ModelRuntime, HalfInputsRoundToNearestEvenAndEveryOutputTypeComesBackAsFloats) {
  auto half = open("half_ports.onnx");
  auto twice = open("double_ports.onnx");
  ASSERT_TRUE(half && twice);
  const float tie = 1.0f + std::ldexp(1.0f, -11);       // halfway between 1 and the next half: to 1
  const float tieUp = 1.0f + 3 * std::ldexp(1.0f, -11); // halfway again: to the even 1 + 2^-9
  std::vector<VXAITensor> out;
  std::string error;
  ASSERT_TRUE(half->run("x", {tie, tieUp, 65519.0f, -2.5f}, {4}, out, &error)) << error;
  ASSERT_EQ(3u, out.size());
  const std::vector<float> rounded = {1.0f, 1.0f + std::ldexp(1.0f, -9), 65504.0f, -2.5f};
  EXPECT_EQ("as_half", out[0].name);
  EXPECT_EQ(rounded, out[0].data);
  EXPECT_EQ(rounded, out[1].data);                               // double
  EXPECT_EQ((std::vector<float>{1, 1, 65504, -2}), out[2].data); // int64, cut toward zero
  EXPECT_EQ(std::vector<int64_t>{4}, out[2].shape);

  ASSERT_TRUE(twice->run("x", {0.1f, -3.0f, 1e30f, 0.0f}, {4}, out, &error)) << error;
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ((std::vector<float>{0.2f, -6.0f, 2e30f, 0.0f}), out[0].data);
}

TEST(ModelRuntime, InputsOfTheWrongSizeAreRefusedBeforeTheRun) {
  auto scalar = open("scalar.onnx");
  ASSERT_TRUE(scalar);
  struct Case {
    std::vector<float> data;
    std::vector<int64_t> shape;
  } cases[] = {{{}, {0}}, {{}, {2, 0}}, {{1, 2}, {-1, 2}}, {{1, 2, 3}, {2}}, {{1}, {2}}, {{1, 2}, {}}};
  for (const Case& c : cases) {
    std::vector<VXAITensor> out{VXAITensor{}};
    std::string error;
    EXPECT_FALSE(scalar->run("x", c.data, c.shape, out, &error)) << c.data.size();
    EXPECT_EQ("the input has the wrong size", error);
    EXPECT_TRUE(out.empty());
  }
  // An empty shape holds one value.
  std::vector<VXAITensor> out;
  std::string error;
  ASSERT_TRUE(scalar->run("x", {41.0f}, {}, out, &error)) << error;
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(std::vector<float>{42.0f}, out[0].data);
  EXPECT_TRUE(out[0].shape.empty());
  // A session that was never opened.
  ModelSession none;
  EXPECT_FALSE(none.run("x", {1.0f}, {}, out, &error));
  EXPECT_EQ("no session", error);
}

TEST(ModelRuntime, AnUnknownInputNameIsSentAsFloatAndTheRuntimeAnswers) {
  auto twice = open("double_ports.onnx");
  ASSERT_TRUE(twice);
  std::vector<VXAITensor> out;
  std::string error;
  EXPECT_FALSE(twice->run("nope", {1, 2, 3, 4}, {4}, out, &error));
  EXPECT_EQ(0u, error.rfind("the model did not answer: ", 0)) << error;
  EXPECT_NE(std::string::npos, error.find("nope")) << error;
}

TEST(ModelRuntime, AnEmptyOutputFailsTheRunButTheOthersAreListed) {
  auto model = open("empty_output.onnx");
  ASSERT_TRUE(model);
  std::vector<VXAITensor> out;
  std::string error;
  EXPECT_FALSE(model->run("x", {3.0f, 4.0f}, {2}, out, &error));
  EXPECT_EQ("the model answered with a tensor this build does not read", error);
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ("copy", out[0].name);
  EXPECT_EQ((std::vector<float>{3.0f, 4.0f}), out[0].data);
  EXPECT_EQ("nothing", out[1].name);
  EXPECT_TRUE(out[1].data.empty());
}

TEST(ModelRuntime, AFileThatIsNoModelDoesNotOpen) {
  const std::string path = pm::test::makeTempDir("models") + "/broken.onnx";
  ASSERT_TRUE(pm::test::writeFile(path, "this is not a model"));
  std::string error;
  EXPECT_FALSE(pm::ai::openModel(path, &error));
  EXPECT_EQ(0u, error.rfind("the model could not be opened: ", 0)) << error;
}

TEST(ModelHandle, SizesRunsAndAModelThatIsGone) {
  auto big = std::make_shared<pm::ai::OpenModel>();
  auto flat = std::make_shared<pm::ai::OpenModel>();
  big->session = open("image_1024.onnx");
  flat->session = open("three_dims.onnx");
  ASSERT_TRUE(big->session && flat->session);
  const auto handle = pm::ai::makeModelHandle(big, "onnx:test@1234567");
  const auto flatHandle = pm::ai::makeModelHandle(flat, "onnx:flat@1");
  EXPECT_EQ("onnx:test@1234567", handle->identity);
  int width = 0, height = 0;
  handle->inputSize(width, height);
  EXPECT_EQ(1024, width);
  EXPECT_EQ(1024, height);
  flatHandle->inputSize(width, height);
  EXPECT_EQ(-1, width);
  EXPECT_EQ(-1, height);

  // Three planes of 1024 × 1024: 1, 2 and 3.
  std::vector<float> planes(size_t(3) << 20);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = float(1 + (i >> 20));
  std::vector<VXAITensor> out{VXAITensor{"kept", {9}, {1}}};
  std::string error;
  EXPECT_FALSE(handle->run(planes, 0, 1024, out, error));
  EXPECT_EQ("the input has the wrong size", error);
  EXPECT_EQ("kept", out.at(0).name); // left as they were
  ASSERT_TRUE(handle->run(planes, 1024, 1024, out, error)) << error;
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ((std::vector<float>{1, 2, 3}), out[0].data);
  EXPECT_EQ((std::vector<int64_t>{1, 3}), out[0].shape);

  big.reset(); // the service let it go: the handle no longer reaches a model
  handle->inputSize(width, height);
  EXPECT_EQ(-1, width);
  EXPECT_EQ(-1, height);
  EXPECT_FALSE(handle->run(planes, 1024, 1024, out, error));
  EXPECT_EQ("no session", error);
  flat->session.reset();
  EXPECT_FALSE(flatHandle->run({1}, 1, 1, out, error));
  EXPECT_EQ("no session", error);
}

} // namespace
