#pragma once
// The pieces of a large job of the record layer, made on helper threads and taken by the
// program's own thread in their order: the rearrangement's copy in pieces and the
// preparation's reading of the cuts file in pieces.
//
// Each helper takes the next piece number, waits until a slot is free for it (a slot
// holds a piece from the moment a helper takes it until the program's thread is done
// with it), makes the piece there and says so. Two slots per helper: a helper never waits
// for the program's thread while that thread has a piece to take.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/records/record_threads.h"

namespace record_io {

template <typename Slot>
class PieceRing {
 public:
  /// make(slot, piece) makes piece `piece` into `slot`, on a helper thread.
  using Make = std::function<void(Slot&, std::size_t)>;

  PieceRing(std::size_t pieces, Make make) : pieces_(pieces), make_(std::move(make)) {}
  /// Stops the helpers (a piece being made is finished first) and waits for them.
  ~PieceRing() {
    stop_.store(true);
    wake(mutex_, slot_freed_);
    wake(mutex_, helper_news_);
    for (std::thread& thread : threads_) thread.join();
  }
  PieceRing(const PieceRing&) = delete;
  PieceRing& operator=(const PieceRing&) = delete;

  /// Starts up to `helpers` helpers; fewer where a process limit allows fewer. Once only.
  void start(std::size_t helpers) {
    slots_ = std::vector<Held>(2 * helpers);
    try {
      for (std::size_t i = 0; i < helpers; ++i) threads_.push_back(thread_without_signals([this] { make_pieces(); }));
    } catch (const std::system_error&) {
      // No more threads (a process limit): those started do the work.
    }
  }

  bool have_helpers() const { return !threads_.empty(); }
  std::size_t pieces() const { return pieces_; }
  /// Whether the ring is being stopped: a make that waits for something stops waiting.
  bool stopping() const { return stop_.load(); }

  /// For a make that waits for what another helper's make tells: returns once ready()
  /// holds, or false once the ring is being stopped.
  template <typename Condition>
  bool wait_for_helpers(Condition ready) {
    wait_until([&] { return stop_.load() || ready(); }, mutex_, helper_news_);
    return !stop_.load();
  }
  /// Wakes the waits of wait_for_helpers, after a make has made what they wait for true.
  void tell_helpers() { wake(mutex_, helper_news_); }

  /// Piece `piece`, once made; the pieces are asked for in their order.
  Slot& made(std::size_t piece) {
    Held& held = slots_[piece % slots_.size()];
    wait_until([&] { return held.made_piece.load(std::memory_order_acquire) == piece + 1; }, mutex_, piece_made_);
    return held.slot;
  }

  /// The program's thread is done with the piece: its slot takes a later one.
  void taken(std::size_t piece) {
    taken_.store(piece + 1, std::memory_order_release);
    wake(mutex_, slot_freed_);
  }

 private:
  // The mark has a cache line of its own: the program's thread reads it over and over
  // while a helper makes the piece.
  struct Held {
    Slot slot;
    alignas(64) std::atomic<std::size_t> made_piece{0};  // the number of the piece it holds, plus one, once made
  };

  void make_pieces() {
    for (;;) {
      const std::size_t piece = next_.fetch_add(1);
      if (piece >= pieces_) return;
      // Its slot is free once the piece that had it before is taken.
      wait_until([&] { return stop_.load() || piece < taken_.load(std::memory_order_acquire) + slots_.size(); },
                 mutex_, slot_freed_);
      if (stop_.load()) return;
      Held& held = slots_[piece % slots_.size()];
      make_(held.slot, piece);
      held.made_piece.store(piece + 1, std::memory_order_release);
      wake(mutex_, piece_made_);
    }
  }

  const std::size_t pieces_;
  const Make make_;
  std::vector<Held> slots_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;  // only for the sleeps of wait_until
  std::condition_variable piece_made_;
  std::condition_variable slot_freed_;
  std::condition_variable helper_news_;
  std::atomic<std::size_t> next_{0};   // the next piece for a helper to take
  std::atomic<std::size_t> taken_{0};  // pieces taken so far
  std::atomic<bool> stop_{false};
};

}  // namespace record_io
