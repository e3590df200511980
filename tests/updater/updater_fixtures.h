// SPDX-License-Identifier: GPL-3.0-or-later
// What the updater tests share: a signing key made in the test (handed to the updater through
// PM_UPDATE_PUBLIC_KEY), packages that python3's zipfile writes and the key signs, feeds, a
// recording dialog runner, and a hub queue the test pumps on its own thread.
#pragma once

#include "foundation/crypto.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_fixtures.h"
#include "win/updater/update_check.h"
#include "win/updater/update_folders.h"

#include <sodium.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace pm::test::updater {

struct SigningKey {
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  SigningKey() {
    crypto_sign_keypair(publicKey, secretKey);
    setenv("PM_UPDATE_PUBLIC_KEY", publicText().c_str(), 1);
  }
  std::string publicText() const {
    return pm::crypto::base64Encode(
        std::string_view(reinterpret_cast<const char*>(publicKey), sizeof publicKey));
  }
  std::string sign(const std::string& bytes) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), secretKey);
    return pm::crypto::base64Encode(
        std::string_view(reinterpret_cast<const char*>(signature), sizeof signature));
  }
};

// One file of a package: its name, its bytes (a file to read, or the text itself) and its mode.
struct PackageFile {
  std::string name;
  std::string bytes;
  std::string mode = "0o100644";
};

// A zip of the files made with python3's zipfile; empty (with output) when python failed.
inline std::string makePackage(const std::string& path, const std::vector<PackageFile>& files,
                               std::string* output = nullptr) {
  std::string statements;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string data = "data" + std::to_string(i);
    writeFile(path + "." + data, files[i].bytes);
    statements += data + " = open(sys.argv[1] + '." + data + "', 'rb').read()\n";
    statements += zipEntry("'" + files[i].name + "'", data, files[i].mode, true);
  }
  const bool ok = makePythonZip(path, statements, output);
  for (size_t i = 0; i < files.size(); ++i) std::remove((path + ".data" + std::to_string(i)).c_str());
  return ok ? readFile(path) : std::string();
}

// One feed item.
struct FeedItem {
  std::string version;
  std::string shortVersion;
  std::string url;
  uint64_t length = 0;
  std::string signature;
  std::string os = "linux";
  std::string arch = "x86_64";
};

inline std::string feedText(const std::vector<FeedItem>& items) {
  std::string text = "<?xml version=\"1.0\"?>\n<rss "
                     "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>\n";
  for (const FeedItem& item : items) {
    text += "<item><title>Plovermark " + item.shortVersion + "</title><sparkle:version>" + item.version +
            "</sparkle:version><sparkle:shortVersionString>" + item.shortVersion +
            "</sparkle:shortVersionString><sparkle:os>" + item.os + "</sparkle:os><sparkle:arch>" +
            item.arch + "</sparkle:arch><enclosure url=\"" + item.url + "\" length=\"" +
            std::to_string(item.length) + "\" type=\"application/zip\" sparkle:edSignature=\"" +
            item.signature + "\"/></item>\n";
  }
  return text + "</channel></rss>\n";
}

// Every dialog shown, and the answer the runner gives (true: the default button).
struct RecordingRunner {
  std::vector<pm::ui::DialogSpec> shown;
  std::function<bool(const pm::ui::DialogSpec&)> answer = [](const pm::ui::DialogSpec&) { return true; };
  RecordingRunner() {
    vxupdate::set_dialog_runner([this](void*, pm::ui::DialogSpec& spec) {
      shown.push_back(spec);
      return answer(spec);
    });
  }
  ~RecordingRunner() { vxupdate::set_dialog_runner({}); }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& spec : shown) out.push_back(spec.message);
    return out;
  }
};

// Hub messages held until the test pumps them on its own thread (the UI thread of the test).
struct HubQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> posted;
  int token = 0;
  HubQueue() {
    vxupdate::reset_for_testing();
    vxupdate::set_poster([this](std::function<void()> work) {
      std::lock_guard<std::mutex> lock(mutex);
      posted.push_back(std::move(work));
    });
    vxupdate::hub_window_set(&token);
  }
  ~HubQueue() {
    vxupdate::stop();
    vxupdate::reset_for_testing();
    vxupdate::set_poster({});
  }
  bool runOne() {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (posted.empty()) return false;
      work = std::move(posted.front());
      posted.pop_front();
    }
    work();
    return true;
  }
  // Runs posted work until the worker is reaped and nothing is left, however long that takes.
  bool settle() {
    return pm::test::eventually(
        [&] {
          while (runOne()) {
          }
          const vxupdate::State& s = vxupdate::state();
          return !s.fetching && !s.staging && !s.worker.joinable();
        },
        std::chrono::milliseconds(5));
  }
};

inline std::vector<std::string> logLines(const std::string& name) {
  std::vector<std::string> lines;
  const std::string text = readFile(vxupdate::updates_dir() + "/" + name);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    lines.push_back(line.size() > 21 ? line.substr(21) : line); // without the time and two spaces
    at = end + 1;
  }
  return lines;
}

inline bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

} // namespace pm::test::updater
