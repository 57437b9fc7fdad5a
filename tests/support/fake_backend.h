#pragma once
// A terminal for running an application in tests: it hands out scripted batches of events and
// records the frames written.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "term/description.h"
#include "term/event.h"
#include "ui/application.h"

namespace testing_backend {

// A terminal that hands out scripted batches of events and records the frames written. When
// the script runs out it blocks, as a real terminal would, until woken.
class FakeBackend : public ui::Backend {
 public:
  // With `hangUpAtEnd` the terminal goes away once the script is done, ending the run.
  explicit FakeBackend(std::deque<std::vector<term::Event>> script, bool hangUpAtEnd = true)
      : description_(*term::findDescription("xterm-256color")),
        script_(std::move(script)),
        hangUpAtEnd_(hangUpAtEnd) {}

  const term::Description& description() const override { return description_; }
  term::Size size() const override { return size_; }
  bool write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    return true;
  }
  std::vector<term::Event> waitEvents() override {
    std::unique_lock lock(mutex_);
    if (script_.empty() && hangUpAtEnd_) return {term::HangupEvent{}};
    if (script_.empty()) {
      ++blocked;
      woken_.wait(lock, [&] { return wake_; });
      wake_ = false;
      return {};
    }
    auto batch = std::move(script_.front());
    script_.pop_front();
    if (beforeBatch) beforeBatch(batches++);
    for (const auto& e : batch) {
      if (auto* r = std::get_if<term::ResizeEvent>(&e)) size_ = {r->width, r->height};
    }
    return batch;
  }
  void wake() override {
    std::lock_guard lock(mutex_);
    wake_ = true;
    woken_.notify_all();
  }

  /// How often waitEvents has blocked so far.
  int timesBlocked() {
    std::lock_guard lock(mutex_);
    return blocked;
  }

  std::vector<std::string> writes;
  int blocked = 0;
  size_t batches = 0;
  std::function<void(size_t)> beforeBatch;  // called with the index of each batch handed out

 private:
  term::Description description_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_ = false;
  std::deque<std::vector<term::Event>> script_;
  bool hangUpAtEnd_;
  term::Size size_{80, 24};
};

}  // namespace testing_backend
