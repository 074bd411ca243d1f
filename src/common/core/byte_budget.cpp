/*
 * Shares one capacity of bytes among threads under a mutex, serving them strictly by ticket.
 * take() draws a ticket, waits for its turn and for room, then returns a Lease. The Lease's
 * destructor calls give_back, which wakes every waiter to check again.
 */
#include "common/core/byte_budget.hpp"

#include <algorithm>

namespace zelvo {

ByteBudget::Lease::Lease(Lease&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
  // Emptying the source means only the moved-to lease returns the bytes.
  other.budget_ = nullptr;
  other.bytes_ = 0;
}

ByteBudget::Lease::~Lease() {
  if (budget_ != nullptr) budget_->give_back(bytes_);
}

ByteBudget::ByteBudget(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

ByteBudget::Lease ByteBudget::take(std::size_t bytes) {
  const std::size_t wanted = std::min(bytes, capacity_);
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  // With capacity 100 and 70 in use, a ticket wanting 50 blocks, and a later ticket wanting 10
  // waits behind it even though it would fit.
  changed_.wait(lock, [&] { return ticket == serving_ && used_ + wanted <= capacity_; });
  used_ += wanted;
  ++serving_;
  lock.unlock();
  changed_.notify_all();  // the next in line may fit as well
  return Lease(this, wanted);
}

std::size_t ByteBudget::in_use() const {
  const std::lock_guard lock(mutex_);
  return used_;
}

std::size_t ByteBudget::waiting() const {
  const std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(next_ticket_ - serving_);
}

void ByteBudget::give_back(std::size_t bytes) {
  {
    const std::lock_guard lock(mutex_);
    used_ -= bytes;
  }
  changed_.notify_all();
}

}  // namespace zelvo
