#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "support/minisign.h"

namespace tarnel {

/// Collects the body of an update download in memory and feeds it to the signature
/// verifier on a thread of its own, so that hashing overlaps the transfer instead of
/// adding to it. The verifier reads the bytes in place, never a copy.
class ArchiveReceiver {
public:
    /// `total` is the announced length, if any; room for it is reserved up to a cap.
    ArchiveReceiver(MinisignVerifier verifier, std::optional<std::uint64_t> total);
    ~ArchiveReceiver();
    ArchiveReceiver(const ArchiveReceiver&) = delete;
    ArchiveReceiver& operator=(const ArchiveReceiver&) = delete;

    /// Appends the next chunk of the body.
    void append(std::span<const std::uint8_t> chunk);

    /// Waits until every byte is fed, checks the signature and hands the archive over.
    /// Call once, after the last append. Failure text: the verifier's.
    std::expected<std::vector<std::uint8_t>, SignatureError> finish();

private:
    void feed();
    void stop();

    MinisignVerifier verifier_;
    std::vector<std::uint8_t> archive_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t received_ = 0;  // archive_.size(), as the feeding thread may read it
    std::size_t fed_ = 0;
    bool ended_ = false;
    std::thread feeder_;
};

}  // namespace tarnel
