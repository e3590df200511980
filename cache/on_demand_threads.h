// SPDX-License-Identifier: GPL-3.0-or-later
// The threads of a cache queue: started when work is posted, up to the queue's count, each ending
// after an idle time without work, so a queue at rest holds none. Every member is called with the
// owner's mutex held (the one its workers wait on); the handles taken out are joined after it is
// released. A worker may hand its place to a new thread and end after its current item (a worker
// that lowered its priority for background work cannot raise it again without privilege).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

namespace pm::cache {

class OnDemandThreads {
public:
  explicit OnDemandThreads(size_t limit) : limit_(limit < 1 ? 1 : limit) {}

  // Starts one more thread running body unless `limit` are running; the handles of threads that
  // ended go to ended, to be joined without the lock. body's first act is to take the lock.
  void startOne(const std::function<void()>& body, std::vector<std::thread>& ended) {
    for (std::thread& t : ended_) ended.push_back(std::move(t));
    ended_.clear();
    if (running_.size() >= limit_) return;
    std::thread thread(body);
    const std::thread::id id = thread.get_id();
    running_.emplace(id, std::move(thread));
  }
  // From a running worker that is to end after its current item: a new thread running body takes
  // its place among the running ones now (started by the caller, so at the caller's priority),
  // and the caller, no longer counted, calls ending() once done. False, with nothing changed,
  // when no thread could be started.
  bool handOver(const std::function<void()>& body, std::vector<std::thread>& ended) {
    const auto it = running_.find(std::this_thread::get_id());
    if (it == running_.end()) return false;
    for (std::thread& t : ended_) ended.push_back(std::move(t));
    ended_.clear();
    std::thread thread;
    try {
      thread = std::thread(body);
    } catch (const std::system_error&) {
      return false;
    }
    retiring_.emplace(it->first, std::move(it->second));
    running_.erase(it);
    const std::thread::id id = thread.get_id();
    running_.emplace(id, std::move(thread));
    return true;
  }
  // From a worker about to return: its handle waits for the next start or for takeAll.
  void ending() {
    for (auto* threads : {&running_, &retiring_}) {
      const auto it = threads->find(std::this_thread::get_id());
      if (it == threads->end()) continue;
      ended_.push_back(std::move(it->second));
      threads->erase(it);
      return;
    }
  }
  // Every handle, running or ended, for joining at stop.
  std::vector<std::thread> takeAll() {
    std::vector<std::thread> out;
    for (auto* threads : {&running_, &retiring_}) {
      for (auto& [id, thread] : *threads) out.push_back(std::move(thread));
      threads->clear();
    }
    for (std::thread& t : ended_) out.push_back(std::move(t));
    ended_.clear();
    return out;
  }
  size_t running() const { return running_.size(); }
  size_t limit() const { return limit_; }
  std::chrono::milliseconds idleTime{10000};

private:
  const size_t limit_;
  std::map<std::thread::id, std::thread> running_;
  std::map<std::thread::id, std::thread> retiring_; // handed over, finishing their last item
  std::vector<std::thread> ended_;
};

// Joins the handles taken out of OnDemandThreads (outside the owner's lock).
inline void joinAll(std::vector<std::thread>& threads) {
  for (std::thread& t : threads)
    if (t.joinable()) t.join();
  threads.clear();
}

} // namespace pm::cache
