// SPDX-License-Identifier: GPL-3.0-or-later
// The model download against the loopback server over TLS: the user's question, the progress
// window, the transfer and its checks, and the answers that need no download.
#include "ai/ai_progress.h"
#include "ai/model_download.h"
#include "ai/model_runtime.h"
#include "foundation/atomic_write.h"
#include "foundation/crypto.h"
#include "foundation/http_client.h"
#include "tests/ai/ai_test_support.h"
#include "tests/support/loopback_server.h"
#include "win/shell/services.h"
#include "win/shell/ui_thread.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <glib.h>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

namespace models = pm::ai::models;
using models::Model;
using pm::test::LoopbackReply;
using pm::test::LoopbackServer;
using pm::test::ai::bytesOf;
using pm::test::ai::kYunetSize;
using pm::test::ai::logCount;

const char* const kName = "YuNet face detection (ONNX)";
const char* const kPurpose = "Searching for faces";

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// The user's answer to the download question.
struct FakeQuestions : pm::services::NativeWindows {
  bool answer = true;
  int asked = 0;
  std::string message, detail, okTitle;
  bool confirm(const std::string& m, const std::string& d, const std::string& ok,
               bool* dontAskAgain) override {
    ++asked;
    message = m;
    detail = d;
    okTitle = ok;
    EXPECT_EQ(nullptr, dontAskAgain);
    return answer;
  }
};

// The progress window: what it was shown with, each update, and whether each came on the UI thread.
struct FakeProgress {
  int shown = 0, closed = 0;
  std::string title, message;
  std::function<void()> onCancel;
  bool cancelOnFirstUpdate = false;
  std::vector<std::pair<double, std::string>> updates;
  bool allOnUiThread = true;

  void install() {
    pm::ai::progress::Slots s;
    s.show = [this](const std::string& t, const std::string& m, std::function<void()> cancel) {
      ++shown;
      title = t;
      message = m;
      onCancel = std::move(cancel);
      allOnUiThread = allOnUiThread && pm::isUiThread();
      return pm::ai::progress::Window(std::make_shared<int>(1));
    };
    s.update = [this](const pm::ai::progress::Window&, double fraction, const std::string& detail) {
      allOnUiThread = allOnUiThread && pm::isUiThread();
      updates.emplace_back(fraction, detail);
      if (cancelOnFirstUpdate && updates.size() == 1) onCancel();
    };
    s.close = [this](const pm::ai::progress::Window&) {
      allOnUiThread = allOnUiThread && pm::isUiThread();
      ++closed;
    };
    pm::ai::progress::install(std::move(s));
  }
};

// One ensureReady's answer.
struct Answer {
  bool called = false;
  int calls = 0;
  bool ok = false;
  std::string message;
};

class ModelDownload : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(pm::installUiThread());
    pm::services::install(&questions);
    progress.install();
    pm::test::allowLoopbackNetwork();
    std::string error;
    certificate = pm::test::makeTestCertificate(&error);
    ASSERT_TRUE(certificate) << error;
    pm::net::setTestCertificateAuthority(certificate->certificateFile);
    pm::test::LoopbackOptions options;
    options.certificateFile = certificate->certificateFile;
    options.keyFile = certificate->keyFile;
    server = std::make_unique<LoopbackServer>(options);
    ASSERT_TRUE(server->running()) << server->error();
    bytes = bytesOf(kYunetSize);
    models::setSourcesForTesting("yunet-2023mar\tfaces.example/yunet\t" + server->url("/yunet.onnx") + "\t" +
                                 pm::crypto::sha256Hex(bytes) + "\tFaces contributors, MIT\n");
    finalPath = models::folder() + "/face_detection_yunet_2023mar.onnx";
  }
  void TearDown() override {
    pm::services::install(static_cast<pm::services::NativeWindows*>(nullptr));
    pm::ai::progress::reset();
    pm::setAtomicWriteFaultHook(nullptr);
  }

  // Asks for the model and runs the UI thread's work until the answer came.
  Answer ask(Model model = Model::yunet) {
    auto answer = std::make_shared<Answer>();
    models::ensureReady(model, kPurpose, [answer](bool ok, const std::string& message) {
      EXPECT_TRUE(pm::isUiThread());
      answer->called = true;
      ++answer->calls;
      answer->ok = ok;
      answer->message = message;
    });
    while (!answer->called) {
      if (!g_main_context_iteration(nullptr, FALSE))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_TRUE(answer->called) << "no answer within a minute";
    EXPECT_EQ(1, answer->calls);
    return *answer;
  }

  FakeQuestions questions;
  FakeProgress progress;
  std::optional<pm::test::TestCertificate> certificate;
  std::unique_ptr<LoopbackServer> server;
  std::string bytes;
  std::string finalPath;
};

TEST_F(ModelDownload, AYesDownloadsChecksAndInstallsTheFile) {
  ASSERT_TRUE(server->answer("/yunet.onnx", LoopbackReply::text(bytes)));
  const Answer a = ask();
  EXPECT_TRUE(a.ok) << a.message;
  EXPECT_EQ("", a.message);
  EXPECT_EQ(bytes, pm::test::readFile(finalPath));
  EXPECT_FALSE(exists(finalPath + ".part"));
  EXPECT_FALSE(models::isDownloading());

  EXPECT_EQ(1, questions.asked);
  EXPECT_EQ(std::string(kPurpose) + " needs the " + kName + " model, which is not on this PC yet.",
            questions.message);
  EXPECT_EQ("Download 0.2 MB from faces.example/yunet (revision 2023mar).\nLicence: MIT License — Faces "
            "contributors, "
            "MIT.\nSHA-256 " +
                pm::crypto::sha256Hex(bytes) + ".\nIt is kept in " + models::folder() +
                " and downloaded only once.",
            questions.detail);
  EXPECT_EQ("Download Model", questions.okTitle);

  EXPECT_EQ(1, progress.shown);
  EXPECT_EQ(kPurpose, progress.title);
  EXPECT_EQ(std::string("Downloading ") + kName + "…", progress.message);
  ASSERT_FALSE(progress.updates.empty());
  EXPECT_DOUBLE_EQ(1.0, progress.updates.back().first);
  EXPECT_EQ("0.2 MB / 0.2 MB", progress.updates.back().second);
  for (size_t i = 1; i < progress.updates.size(); ++i)
    EXPECT_GE(progress.updates[i].first - progress.updates[i - 1].first, 0.01 - 1e-12);
  EXPECT_EQ(1, progress.closed);
  EXPECT_TRUE(progress.allOnUiThread);

  const std::vector<pm::test::LoopbackRequest> requests = server->requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("Plovermark (models)", requests[0].header("User-Agent").value_or(""));
  EXPECT_EQ(1, logCount(std::string("[ai] ") + kName + ": not on this PC: downloading 0.2 MB from " +
                        server->url("/yunet.onnx") + " (MIT License; SHA-256 " +
                        pm::crypto::sha256Hex(bytes) + ") into " + models::folder()));
  EXPECT_EQ(1, logCount(std::string("[ai] ") + kName + ": downloading 100% (0.2 MB)"));
  EXPECT_EQ(1, logCount(std::string(" s, SHA-256 checked: ") + finalPath));

  // Present now: answered at once, without a question.
  const Answer again = ask();
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(1, questions.asked);
  EXPECT_EQ(1u, server->requests().size());
}

TEST_F(ModelDownload, EachFailedTransferKeepsNoFileAndSaysWhy) {
  const std::string name = kName;
  std::string wrong = bytes;
  wrong[5] ^= 0x20;
  LoopbackReply endless = LoopbackReply::text(bytes + bytes + bytes + bytes);
  endless.chunked = true;
  struct Case {
    LoopbackReply reply;
    std::string message; // the beginning of the answer's text when prefix
    bool prefix = false;
  } cases[] = {
      {LoopbackReply::text("gone", 404), name + ": the download failed: HTTP 404 from 127.0.0.1"},
      {LoopbackReply::text(bytes.substr(1)),
       name + ": the download failed: 232588 bytes arrived, 232589 expected"},
      {endless, name + ": the download failed: ", true},
      {LoopbackReply::text(wrong), name + ": the file downloaded is not the one expected (SHA-256 " +
                                       pm::crypto::sha256Hex(wrong) + ", expected " +
                                       pm::crypto::sha256Hex(bytes) + "): not kept"},
      {LoopbackReply::redirect("http://127.0.0.1:" + std::to_string(server->port()) + "/yunet.onnx"),
       name + ": the download failed: HTTP 302 from 127.0.0.1"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(server->answer("/yunet.onnx", c.reply));
    const Answer a = ask();
    EXPECT_FALSE(a.ok);
    if (c.prefix) {
      // Stopped as soon as more than the file arrived: "N bytes arrived, 232589 expected", N above it.
      ASSERT_EQ(0u, a.message.rfind(c.message, 0)) << a.message;
      long long arrived = 0;
      ASSERT_EQ(1, std::sscanf(a.message.c_str() + c.message.size(), "%lld bytes arrived", &arrived))
          << a.message;
      EXPECT_GT(arrived, kYunetSize);
      EXPECT_LT(arrived, 4 * kYunetSize);
      EXPECT_EQ(c.message.size() + std::to_string(arrived).size() +
                    std::string(" bytes arrived, 232589 expected").size(),
                a.message.size())
          << a.message;
    } else {
      EXPECT_EQ(c.message, a.message);
    }
    EXPECT_EQ(1, logCount("[ai] " + a.message)) << a.message;
    EXPECT_FALSE(exists(finalPath)) << a.message;
    EXPECT_FALSE(exists(finalPath + ".part")) << a.message;
    EXPECT_FALSE(models::isDownloading());
  }
  EXPECT_EQ(int(std::size(cases)), progress.closed);
  EXPECT_EQ(std::size(cases), server->requests().size()) << "the refused redirect was not followed";
}

TEST_F(ModelDownload, ACancelAnswersNothingAndLeavesNoPartialFile) {
  LoopbackReply slow = LoopbackReply::text(bytes);
  slow.stallAfter = 100000;
  ASSERT_TRUE(server->answer("/yunet.onnx", slow));
  progress.cancelOnFirstUpdate = true;
  const Answer a = ask();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ("", a.message);
  EXPECT_FALSE(exists(finalPath));
  EXPECT_FALSE(exists(finalPath + ".part"));
  EXPECT_EQ(1, logCount(std::string("[ai] ") + kName + ": the download failed: cancelled"));
  EXPECT_EQ(1, progress.closed);
}

TEST_F(ModelDownload, AStalePartialFileIsOverwrittenNotResumed) {
  ASSERT_TRUE(pm::test::writeFile(finalPath + ".part", bytesOf(500000, 99)));
  ASSERT_TRUE(server->answer("/yunet.onnx", LoopbackReply::text(bytes)));
  const Answer a = ask();
  EXPECT_TRUE(a.ok) << a.message;
  EXPECT_EQ(bytes, pm::test::readFile(finalPath));
  EXPECT_FALSE(exists(finalPath + ".part"));
}

TEST_F(ModelDownload, ADeclinedQuestionDownloadsNothing) {
  questions.answer = false;
  ASSERT_TRUE(server->answer("/yunet.onnx", LoopbackReply::text(bytes)));
  const Answer a = ask();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ("", a.message);
  EXPECT_EQ(1, questions.asked);
  EXPECT_EQ(0, progress.shown);
  EXPECT_TRUE(server->requests().empty());
  EXPECT_FALSE(models::isDownloading());
}

TEST_F(ModelDownload, AnswersThatNeedNoQuestion) {
  // Another download runs.
  models::setDownloading(true);
  Answer a = ask();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ("Another model is being downloaded. Try again when it has finished.", a.message);
  models::setDownloading(false);
  // Not published: where a copy may be put; a copy put there is then used.
  a = ask(Model::modnet);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ("The MODNet portrait matting (ONNX) is not published yet: this version of Plovermark cannot "
            "download it. "
            "A copy you have can be put in " +
                models::folder() + " as modnet.onnx.",
            a.message);
  ASSERT_TRUE(pm::test::writeFile(models::folder() + "/modnet.onnx", "a copy"));
  a = ask(Model::modnet);
  EXPECT_TRUE(a.ok);
  // No runtime beside the program.
  pm::ai::setExecutableFolderForTesting(pm::test::makeTempDir("bare"));
  a = ask(Model::modnet);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(std::string(kPurpose) +
                " needs the on-device AI runtime: the on-device AI library (libonnxruntime.so.1) "
                "is not beside plovermark (build: scripts/setup.d/onnxruntime.sh; installed: "
                "reinstall Plovermark).",
            a.message);
  pm::ai::setExecutableFolderForTesting("");
  EXPECT_EQ(0, questions.asked);
  EXPECT_TRUE(server->requests().empty());
}

// The disk refusing the partial file's bytes, and the final rename.
int failWrites(pm::AtomicWriteStep step, size_t*) {
  return step == pm::AtomicWriteStep::Write ? EIO : 0;
}
int failRenames(pm::AtomicWriteStep step, size_t*) {
  return step == pm::AtomicWriteStep::Rename ? EIO : 0;
}

TEST_F(ModelDownload, TheDiskRefusingTheFileIsAFailure) {
  ASSERT_TRUE(server->answer("/yunet.onnx", LoopbackReply::text(bytes)));
  struct Case {
    pm::AtomicWriteFaultHook hook;
    std::string message;
  } cases[] = {
      {failWrites,
       std::string(kName) + ": the download failed: the model's file cannot be written: the disk refused it"},
      {failRenames, std::string(kName) + ": the model could not be kept in " + models::folder()},
  };
  for (const Case& c : cases) {
    pm::setAtomicWriteFaultHook(c.hook);
    std::string path, message;
    EXPECT_FALSE(models::fetch(Model::yunet, path, message, nullptr, nullptr));
    EXPECT_EQ(c.message, message);
    EXPECT_FALSE(exists(finalPath));
    EXPECT_FALSE(exists(finalPath + ".part"));
  }
}

} // namespace
