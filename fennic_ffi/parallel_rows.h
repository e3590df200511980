// SPDX-License-Identifier: GPL-3.0-or-later
// Splits a row range over scoped worker threads (at most 16), all joined before returning.
#pragma once

#include "fennic_ffi/internal.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace fennic {

// Runs fn(first, end) over consecutive chunks of [0, rows): chunks of max(ceil(rows / threads),
// min_rows) rows, one thread per chunk, the calling thread taking the last one. Returns false when
// a worker could not be started or failed; every started worker has been joined by then.
template <typename Fn> bool parallelRows(size_t rows, size_t min_rows, size_t threads, Fn&& fn) {
  if (rows == 0) return true;
  threads = std::clamp<size_t>(threads, 1, kMaxWorkerThreads);
  const size_t chunk = std::max((rows + threads - 1) / threads, std::max<size_t>(min_rows, 1));
  std::vector<std::thread> workers;
  std::vector<char> failed((rows + chunk - 1) / chunk, 0);
  bool ok = true;
  size_t index = 0;
  size_t first = 0;
  for (; first + chunk < rows; first += chunk, ++index) {
    try {
      workers.emplace_back([&fn, &failed, first, chunk, index] {
        try {
          fn(first, first + chunk);
        } catch (...) {
          failed[index] = 1;
        }
      });
    } catch (...) {
      ok = false;
      break;
    }
  }
  if (ok) {
    try {
      fn(first, rows);
    } catch (...) {
      ok = false;
    }
  }
  for (std::thread& t : workers) t.join();
  return ok && std::none_of(failed.begin(), failed.end(), [](char f) { return f != 0; });
}

} // namespace fennic
