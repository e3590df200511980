// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the MCP tests: child processes with piped standard streams, socket clients that
// read lines with a time-out (optionally running the UI loop meanwhile), and the in-process server.
#pragma once

#include "foundation/json.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pm::mcp::test {

// Generous ceilings for things that happen within a second or two; tests never wait them out
// when all is well.
constexpr double kAnswerCeiling = 20.0;

// Buffered line reading from a descriptor.
class LineReader {
public:
  explicit LineReader(int fd = -1) : fd_(fd) {}
  void reset(int fd) {
    fd_ = fd;
    buffer_.clear();
  }
  // The next line without its line feed; none on time-out or end of input. With pumpUi set,
  // the calling thread's GLib main context runs while waiting.
  std::optional<std::string> readLine(double seconds, bool pumpUi = false);
  // True when the peer closed (end of input) within the time.
  bool closedWithin(double seconds, bool pumpUi = false);

private:
  int fd_;
  std::string buffer_;
};

struct Child {
  pid_t pid = -1;
  int in = -1;  // its standard input
  int out = -1; // its standard output
  LineReader reader;

  bool writeLine(const std::string& line) const;
  std::optional<std::string> readLine(double seconds) { return reader.readLine(seconds); }
  void closeInput();
  void kill(int signal) const;
  // Exit status (or 128 + signal); -1 when it did not end in time.
  int wait(double seconds);
  ~Child();
};

// Starts argv with piped standard input and output (standard error inherited).
bool spawn(Child& child, const std::vector<std::string>& argv);
// Starts the test host and reads its "ready <socket>" line; the socket path is returned.
std::optional<std::string> startHost(Child& host, const std::vector<std::string>& extraArgs = {});

class SocketClient {
public:
  SocketClient() = default;
  SocketClient(const SocketClient&) = delete;
  ~SocketClient();
  bool connect(const std::string& path);
  bool send(const std::string& bytes) const; // raw bytes, no line feed added
  bool sendLine(const std::string& line) const { return send(line + "\n"); }
  std::optional<std::string> readLine(double seconds, bool pumpUi = true) {
    return reader_.readLine(seconds, pumpUi);
  }
  std::optional<vxjson::JsonValue> readJson(double seconds, bool pumpUi = true);
  bool closedWithin(double seconds, bool pumpUi = true) { return reader_.closedWithin(seconds, pumpUi); }
  void close();
  int fd() const { return fd_; }

private:
  int fd_ = -1;
  LineReader reader_;
};

// Starts the real browser services (folder model, sidecar manager, undo, caches) on a fixture
// volume of one local disk, with the slots of the layers above the browser filled by no-ops.
void startBrowserServices();
// Stops them, waits for the folder model's queues and stops the thumbnail cache's workers, so no
// worker is still reading files (or hashing) while the test process ends.
void stopBrowserServices();

// Lets the tools act inside the test's temporary folder ($TMPDIR, else /tmp) as the library;
// installed when the helpers load, so a tool test need not open a folder in a browser first.
void useTemporaryFolderAsLibrary();
// The refusal of a path outside the library (or not a photo or folder there), and of a folder new
// files may not go into.
inline std::string refusedPath(const std::string& path, const std::string& why) {
  return "Refused " + path + ": " + why +
         " (an assistant acts only on photos and folders inside a favourite, the folder open in the browser "
         "or a "
         "folder opened in it).";
}
inline std::string refusedDestination(const std::string& path, const std::string& why) {
  return "Refused " + path + ": " + why +
         " (new files go only into a folder inside a favourite, the folder open in the browser or a folder "
         "opened "
         "in it, or into the Quick Export folder of the settings).";
}

vxjson::JsonValue parseJson(const std::string& text);
// Runs the default main context until a timer of the given time, set now, has fired.
void pumpUi(double seconds);
// Iterates the UI context until done() holds, for at most `seconds`; done() then.
bool pumpUiUntil(const std::function<bool()>& done, double seconds);

} // namespace pm::mcp::test
