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
#include "tests/ai/model_download_support.h"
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
using pm::test::ai::FakeProgress;
using pm::test::ai::FakeQuestions;
using pm::test::ai::kYunetSize;
using pm::test::ai::logCount;

const char* const kName = "YuNet face detection (ONNX)";
const char* const kPurpose = "Searching for faces";

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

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
    ASSERT_EQ("", tls.error);
    server = tls.server.get();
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
    pm::test::ai::pumpUntil([&] { return answer->called; });
    EXPECT_EQ(1, answer->calls);
    return *answer;
  }

  FakeQuestions questions;
  FakeProgress progress;
  pm::test::ai::TlsLoopback tls;
  LoopbackServer* server = nullptr;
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
  EXPECT_TRUE(questions.informed.empty());

  // Present now: answered at once, without a question.
  const Answer again = ask();
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(1, questions.asked);
  EXPECT_EQ(1u, server->requests().size());
}

// What the failure's window says after the reason: the address, the size, the folder and the file.
std::string byHand(const std::string& url) {
  return "\n\nTo install it by hand, put the file from " + url + " (0.2 MB) in " + models::folder() +
         " as face_detection_yunet_2023mar.onnx: it is checked and used without a download.";
}

TEST_F(ModelDownload, EachFailedTransferKeepsNoFileAndSaysWhyOnScreenOnce) {
  const std::string name = kName;
  std::string wrong = bytes;
  wrong[5] ^= 0x20;
  LoopbackReply endless = LoopbackReply::text(bytes + bytes + bytes + bytes);
  endless.chunked = true;
  struct Case {
    LoopbackReply reply;
    std::string reason; // the beginning of what failed when prefix
    bool prefix = false;
  } cases[] = {
      {LoopbackReply::text("gone", 404), "the download failed: HTTP 404 from 127.0.0.1"},
      {LoopbackReply::text(bytes.substr(1)), "the download failed: 232588 bytes arrived, 232589 expected"},
      {endless, "the download failed: ", true},
      {LoopbackReply::text(wrong), "the file downloaded is not the one expected (SHA-256 " +
                                       pm::crypto::sha256Hex(wrong) + ", expected " +
                                       pm::crypto::sha256Hex(bytes) + "): not kept"},
      {LoopbackReply::redirect("http://127.0.0.1:" + std::to_string(server->port()) + "/yunet.onnx"),
       "the download failed: HTTP 302 from 127.0.0.1"},
  };
  const std::string url = server->url("/yunet.onnx");
  for (const Case& c : cases) {
    ASSERT_TRUE(server->answer("/yunet.onnx", c.reply));
    questions.informed.clear();
    const Answer a = ask();
    EXPECT_FALSE(a.ok);
    EXPECT_EQ("", a.message) << "said on screen already";
    ASSERT_EQ(1u, questions.informed.size()) << c.reason;
    const auto& [title, detail] = questions.informed[0];
    EXPECT_EQ(std::string("The ") + kName + " model was not installed.", title);
    std::string reason = c.reason;
    if (c.prefix) {
      // Stopped as soon as more than the file arrived: "N bytes arrived, 232589 expected", N above it.
      long long arrived = 0;
      ASSERT_EQ(1, std::sscanf(detail.c_str(), "The download failed: %lld bytes arrived", &arrived))
          << detail;
      EXPECT_GT(arrived, kYunetSize);
      EXPECT_LT(arrived, 4 * kYunetSize);
      reason += std::to_string(arrived) + " bytes arrived, 232589 expected";
    }
    std::string sentence = reason + ".";
    sentence[0] = 'T';
    EXPECT_EQ(sentence + byHand(url), detail);
    EXPECT_EQ(1, logCount("[ai] " + name + ": " + reason)) << reason;
    EXPECT_EQ(std::string::npos, detail.find(kName)) << "the title names the model, once";
    EXPECT_FALSE(exists(finalPath)) << reason;
    EXPECT_FALSE(exists(finalPath + ".part")) << reason;
    EXPECT_FALSE(models::isDownloading());
  }
  EXPECT_EQ(int(std::size(cases)), progress.closed);
  EXPECT_EQ(std::size(cases), server->requests().size()) << "the refused redirect was not followed";
}

// No answer at the address (no network, or nobody listening): what failed is said once, with
// the hint that this computer may be offline.
TEST_F(ModelDownload, NoConnectionSaysThisComputerMayBeOffline) {
  const pm::test::ai::RefusingPort refusing;
  ASSERT_GT(refusing.port, 0);
  const std::string url = refusing.url("/yunet.onnx");
  pm::test::ai::publish(Model::yunet, url, pm::crypto::sha256Hex(bytes));
  const Answer a = ask();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ("", a.message);
  ASSERT_EQ(1u, questions.informed.size());
  const std::string& detail = questions.informed[0].second;
  EXPECT_EQ(0u, detail.rfind("The download failed: no connection (curl 7: ", 0)) << detail;
  const std::string offline = "); this computer may be offline." + byHand(url);
  ASSERT_GT(detail.size(), offline.size());
  EXPECT_EQ(offline, detail.substr(detail.size() - offline.size())) << detail;
  EXPECT_EQ(std::string::npos, detail.find("failed (curl")) << "the failure is said once: " << detail;
  EXPECT_FALSE(exists(finalPath + ".part"));
}

TEST_F(ModelDownload, ACancelAnswersNothingAndLeavesNoPartialFile) {
  LoopbackReply slow = LoopbackReply::text(bytes);
  slow.stallAfter = 100000;
  ASSERT_TRUE(server->answer("/yunet.onnx", slow));
  progress.cancelOnFirstUpdate = true;
  const Answer a = ask();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ("", a.message);
  EXPECT_TRUE(questions.informed.empty()) << "the user cancelled: nothing to say";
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
