// SPDX-License-Identifier: GPL-3.0-or-later
// mcp_test_host: serves the fake tool family over the MCP socket on a plain GLib loop, no display.
//
// usage: mcp_test_host [--max-line-bytes N] [--max-clients N]
// Prints "ready <socket path>" once listening; stops (removing its discovery file) on SIGTERM,
// SIGINT or the end of standard input.
#include "fake_tools.h"
#include "mcp/launch.h"
#include "mcp/server.h"
#include "win/shell/ui_thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glib-unix.h>
#include <glib.h>

namespace {

gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

gboolean stdinClosed(gint fd, GIOCondition, gpointer loop) {
  char buffer[256];
  if (read(fd, buffer, sizeof buffer) > 0) return G_SOURCE_CONTINUE;
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--max-line-bytes"))
      pm::mcp::server::limits().maxLineBytes = std::strtoull(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--max-clients"))
      pm::mcp::server::limits().maxClients = std::strtoull(argv[++i], nullptr, 10);
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  if (!pm::installUiThread()) return 1;
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  g_unix_fd_add(0, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), stdinClosed, loop);

  pm::mcp::testhost::registerFakeTools();
  pm::mcp::launch();
  if (!pm::mcp::server::isRunning()) {
    std::fprintf(stderr, "mcp_test_host: the server did not start (see the log)\n");
    return 1;
  }
  std::printf("ready %s\n", pm::mcp::server::pipeName().c_str());
  std::fflush(stdout);
  g_main_loop_run(loop);
  pm::mcp::stopServerSide();
  pm::stopUiThread();
  g_main_loop_unref(loop);
  return 0;
}
