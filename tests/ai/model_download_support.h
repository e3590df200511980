// SPDX-License-Identifier: GPL-3.0-or-later
// What the model download tests share: the user's answer to the download question and what a
// failure said on screen (a native-windows service of the test's own), the progress window as
// fakes, an https server on 127.0.0.1 the download trusts, a model row published there, and a
// loopback port that refuses every connection (no network).
#pragma once

#include "ai/ai_progress.h"
#include "ai/model_table.h"
#include "foundation/crypto.h"
#include "foundation/http_client.h"
#include "tests/ai/ai_test_support.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_support.h"
#include "win/shell/services.h"
#include "win/shell/ui_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pm::test::ai {

// Runs the UI thread's main context until done() holds, then what is ready to run (a condition that
// never holds is ended by the test's own timeout).
inline void pumpUntil(const std::function<bool()>& done) {
  pm::test::eventually(
      [&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return done();
      },
      std::chrono::milliseconds(2));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// The question answered with answer; every information window recorded as (message, detail).
struct FakeQuestions : pm::services::NativeWindows {
  bool answer = true;
  int asked = 0;
  std::string message, detail, okTitle;
  std::vector<std::pair<std::string, std::string>> informed;
  bool confirm(const std::string& m, const std::string& d, const std::string& ok,
               bool* dontAskAgain) override {
    ++asked;
    message = m;
    detail = d;
    okTitle = ok;
    EXPECT_EQ(nullptr, dontAskAgain);
    return answer;
  }
  void inform(const std::string& m, const std::string& d) override {
    EXPECT_TRUE(pm::isUiThread());
    informed.emplace_back(m, d);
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

// An https server on 127.0.0.1 with a certificate of its own, which the download trusts.
struct TlsLoopback {
  std::optional<pm::test::TestCertificate> certificate;
  std::unique_ptr<pm::test::LoopbackServer> server;
  std::string error; // empty when the server runs

  TlsLoopback() {
    pm::test::allowLoopbackNetwork();
    certificate = pm::test::makeTestCertificate(&error);
    if (!certificate) return;
    pm::net::setTestCertificateAuthority(certificate->certificateFile);
    pm::test::LoopbackOptions options;
    options.certificateFile = certificate->certificateFile;
    options.keyFile = certificate->keyFile;
    server = std::make_unique<pm::test::LoopbackServer>(options);
    if (!server->running()) error = server->error();
  }
};

// The model's row published at url with that digest, and the size the table gives it replaced
// by size when that is not negative.
inline void publish(pm::ai::models::Model model, const std::string& url, const std::string& digest,
                    int64_t size = -1) {
  namespace models = pm::ai::models;
  models::setSourcesForTesting(std::string(models::info(model).id) + "\tmodels.example/" +
                               models::info(model).id + "\t" + url + "\t" + digest +
                               "\tModel contributors, MIT\n");
  if (size >= 0) models::setSizeForTesting(model, size);
}

// A loopback port that refuses every connection while this lives: bound, never listening.
struct RefusingPort {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  RefusingPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port = ntohs(address.sin_port);
  }
  ~RefusingPort() {
    if (fd >= 0) ::close(fd);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port) + path;
  }
};

// Downloads of a model that fail without the network: nobody answers at its address, or the file
// served has another digest than the one published. Each case gives the address to publish and
// the beginning of what its failure says.
struct FailingDownloads {
  TlsLoopback tls;
  RefusingPort refusing;
  std::string bytes = bytesOf(250000); // the published file (0.3 MB)
  struct Case {
    std::string what, url, reason;
  };
  std::vector<Case> cases() {
    std::string other = bytes;
    other[7] ^= 0x01;
    if (!tls.server || !tls.server->answer("/model.onnx", pm::test::LoopbackReply::text(other))) return {};
    return {{"no connection", refusing.url("/model.onnx"), "The download failed: no connection (curl 7: "},
            {"another digest", tls.server->url("/model.onnx"),
             "The file downloaded is not the one expected (SHA-256 " + pm::crypto::sha256Hex(other) +
                 ", expected " + pm::crypto::sha256Hex(bytes) + "): not kept."}};
  }
  // The model's row published at the case's address with the file's digest and size.
  void arrange(pm::ai::models::Model model, const Case& c) {
    publish(model, c.url, pm::crypto::sha256Hex(bytes), int64_t(bytes.size()));
  }
};

// What a failed download of the model said on screen: one window, titled with the model's name,
// whose detail begins with what failed and ends with where a copy of the file can be put.
inline void expectFailureSaid(const FakeQuestions& questions, pm::ai::models::Model model,
                              const FailingDownloads::Case& c) {
  namespace models = pm::ai::models;
  const models::ModelInfo& row = models::info(model);
  ASSERT_EQ(1u, questions.informed.size()) << c.what;
  const auto& [title, detail] = questions.informed[0];
  EXPECT_EQ(std::string("The ") + row.displayName + " model was not installed.", title) << c.what;
  EXPECT_EQ(0u, detail.rfind(c.reason, 0)) << c.what << ": " << detail;
  const std::string byHand = "\n\nTo install it by hand, put the file from " + c.url + " (" +
                             models::sizeText(row.sizeBytes) + ") in " + models::folder() + " as " +
                             row.file + ": it is checked and used without a download.";
  ASSERT_GT(detail.size(), byHand.size()) << c.what;
  EXPECT_EQ(byHand, detail.substr(detail.size() - byHand.size())) << c.what;
  EXPECT_EQ(std::string::npos, detail.find(row.displayName)) << c.what << ": the title names the model, once";
}

} // namespace pm::test::ai
