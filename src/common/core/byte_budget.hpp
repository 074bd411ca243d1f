#pragma once
// A budget of bytes shared by many threads: a job that is about to hold a
// large buffer (a fetched page and what its parse builds) takes its size from
// the budget first and gives it back when done, so concurrent jobs wait for
// one another instead of multiplying memory. Waiters are served in arrival
// order; a request larger than the whole budget takes the whole budget (it
// runs alone, and is never refused or left waiting for ever).
//
//   ByteBudget budget(64 << 20);
//   {
//     const ByteBudget::Lease lease = budget.take(page.size());
//     ... parse the page ...
//   }                                          // given back here

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zelvo {

class ByteBudget {
 public:
  // Holds part of a budget until destroyed.
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    std::size_t bytes() const { return bytes_; }

   private:
    friend class ByteBudget;
    Lease(ByteBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}

    ByteBudget* budget_;
    std::size_t bytes_;
  };

  // A budget of `capacity` bytes (0 counts as 1).
  explicit ByteBudget(std::size_t capacity);
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // Waits until min(bytes, capacity) bytes are free and every earlier
  // request has been served, then takes them.
  Lease take(std::size_t bytes);

  std::size_t capacity() const { return capacity_; }
  // Bytes taken now, and takes waiting for their turn (for tests and reports).
  std::size_t in_use() const;
  std::size_t waiting() const;

 private:
  void give_back(std::size_t bytes);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t used_ = 0;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace zelvo
