/*
 * Pins UpdateState::to_json to exact text and milliseconds_since_epoch to exact counts, using
 * tables of inputs and expected outputs.
 */
#include "updates/update_state.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarnel {
namespace {

TEST(UpdateStateJson, ByteForByte) {
    UpdateState all;
    all.version = "0.3.1";
    all.status = "downloaded";
    all.latest = "9.9.9";
    all.progress = 100;
    all.error = "nenhuma atualização baixada";
    all.checked_at = std::numeric_limits<std::uint64_t>::max();
    UpdateState after_setup;
    after_setup.version = "0.3.1";
    after_setup.status = "idle";
    UpdateState escapes;
    escapes.version = "1.0.0-beta+7";
    escapes.status = "error";
    escapes.error = "say \"no\"\\\n\t\x01";
    escapes.progress = 0;
    escapes.checked_at = 0;

    const struct {
        const char* name;
        UpdateState state;
        const char* json;
    } cases[] = {
        {"registered",
         {},
         R"({"version":"","status":"","latest":null,"progress":null,"error":null,"downloadUrl":null,"checkedAt":null})"},
        {"after setup", after_setup,
         R"({"version":"0.3.1","status":"idle","latest":null,"progress":null,"error":null,"downloadUrl":null,"checkedAt":null})"},
        {"every field", all,
         R"({"version":"0.3.1","status":"downloaded","latest":"9.9.9","progress":100,"error":"nenhuma atualização baixada","downloadUrl":null,"checkedAt":18446744073709551615})"},
        {"escapes and zeros", escapes,
         R"({"version":"1.0.0-beta+7","status":"error","latest":null,"progress":0,"error":"say \"no\"\\\n\t\u0001","downloadUrl":null,"checkedAt":0})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.state.to_json(), c.json) << c.name;
}

TEST(CheckedAt, MillisecondsSince1970) {
    using namespace std::chrono;
    const system_clock::time_point epoch{};
    const struct {
        system_clock::time_point time;
        std::uint64_t millis;
    } cases[] = {
        {epoch, 0},
        {epoch + nanoseconds(999'999), 0},
        {epoch + nanoseconds(1'999'999'999), 1999},
        {epoch + nanoseconds(1'234'567'890'123'456'789), 1'234'567'890'123},
        {epoch - nanoseconds(1), 0},
        {epoch - hours(24 * 365), 0},
    };
    // Sub-millisecond remainders are dropped, so 1,999,999,999 ns gives 1999. Any time before the
    // epoch gives 0 rather than a negative or wrapped count.
    for (const auto& c : cases) {
        EXPECT_EQ(milliseconds_since_epoch(c.time), c.millis) << c.time.time_since_epoch().count();
    }
}

}  // namespace
}  // namespace tarnel
