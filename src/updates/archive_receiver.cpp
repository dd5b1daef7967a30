#include "updates/archive_receiver.h"

#include <algorithm>

namespace tarnel {

namespace {

/// Largest buffer reserved up front from a Content-Length, so that a lying
/// server cannot make the reservation itself fail.
constexpr std::uint64_t max_reserve = std::uint64_t{1} << 31;

constexpr std::size_t feed_step = std::size_t{1} << 20;

}  // namespace

ArchiveReceiver::ArchiveReceiver(MinisignVerifier verifier, std::optional<std::uint64_t> total)
    : verifier_(std::move(verifier)) {
    if (total) archive_.reserve(std::min(*total, max_reserve));
    feeder_ = std::thread([this] { feed(); });
}

ArchiveReceiver::~ArchiveReceiver() { stop(); }

void ArchiveReceiver::stop() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
    if (feeder_.joinable()) feeder_.join();
}

void ArchiveReceiver::append(std::span<const std::uint8_t> chunk) {
    std::unique_lock lock(mutex_);
    // Growing moves the bytes, so the feeding thread must be done reading them first;
    // within the capacity, appending leaves the bytes it reads in place.
    if (archive_.size() + chunk.size() > archive_.capacity()) {
        changed_.notify_all();  // the feeding thread may sleep on less than a step
        changed_.wait(lock, [&] { return fed_ == received_; });
    }
    archive_.insert(archive_.end(), chunk.begin(), chunk.end());
    received_ = archive_.size();
    // Woken per megabyte, not per chunk: a wake-up for every 16 KiB record costs more
    // than the hashing it starts.
    const bool wake = received_ - fed_ >= feed_step;
    lock.unlock();
    if (wake) changed_.notify_all();
}

void ArchiveReceiver::feed() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return ended_ || fed_ < received_; });
        if (fed_ == received_) return;  // ended, and everything is fed
        const std::span bytes(archive_.data() + fed_, received_ - fed_);
        lock.unlock();
        verifier_.update(bytes);
        lock.lock();
        fed_ += bytes.size();
        changed_.notify_all();
    }
}

std::expected<std::vector<std::uint8_t>, SignatureError> ArchiveReceiver::finish() {
    stop();
    if (auto verified = verifier_.finish(archive_); !verified) return std::unexpected(verified.error());
    return std::move(archive_);
}

}  // namespace tarnel
