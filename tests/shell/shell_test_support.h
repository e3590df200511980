// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the shell tests: pumping the GLib main context, reading the log.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace pm::test {

// Iterates the thread-default main context until done() is true or the time runs out; returns
// done() at the end.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Iterates the thread-default main context for the given time.
void pumpFor(std::chrono::milliseconds time);

// The message parts ("[category] message" stripped of the time) of the log file's lines.
std::vector<std::string> logMessages(const std::string& logFile);

} // namespace pm::test
