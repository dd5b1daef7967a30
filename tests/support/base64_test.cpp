#include "support/base64.h"

#include <gtest/gtest.h>

#include <random>

namespace tarnel {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

struct RoundTripCase {
    std::string_view decoded;
    std::string_view encoded;
};

// RFC 4648, section 10, plus bytes that use the last two symbols of the alphabet.
constexpr RoundTripCase round_trip_cases[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"\xfb\xff\xbf", "+/+/"},
    {std::string_view("\x00\x00\x00\x00", 4), "AAAAAA=="},
};

TEST(Base64, EncodesKnownVectors) {
    for (const auto& c : round_trip_cases) {
        EXPECT_EQ(base64_encode(bytes_of(c.decoded)), c.encoded) << c.encoded;
    }
}

TEST(Base64, DecodesKnownVectors) {
    for (const auto& c : round_trip_cases) {
        const auto decoded = base64_decode(c.encoded);
        ASSERT_TRUE(decoded.has_value()) << c.encoded << ": " << decoded.error().message;
        EXPECT_EQ(*decoded, bytes_of(c.decoded)) << c.encoded;
    }
}

struct RejectCase {
    std::string_view input;
    std::string_view message;
};

constexpr RejectCase reject_cases[] = {
    {"QUJD\nRUY=", "Invalid symbol 10, offset 4."},
    {"QQ", "Invalid padding"},
    {"QUI", "Invalid padding"},
    {"QR==", "Invalid last symbol 82, offset 1."},
    {"QUJ=", "Invalid last symbol 74, offset 2."},
    {"QUJDR", "Invalid input length: 5"},
    {"Q", "Invalid input length: 1"},
    {"QQ==QQ==", "Invalid symbol 61, offset 2."},
    {"Q===", "Invalid symbol 61, offset 1."},
    {"====", "Invalid symbol 61, offset 0."},
    {"=", "Invalid symbol 61, offset 0."},
    {"QQ=A", "Invalid symbol 61, offset 2."},
    {"QUJDQQ=A", "Invalid symbol 61, offset 6."},
    {"QQ===", "Invalid symbol 61, offset 2."},
    {"QQ== ", "Invalid symbol 32, offset 4."},
    {" QQ==", "Invalid symbol 32, offset 0."},
    {"QU!DQQ==", "Invalid symbol 33, offset 2."},
    {"QU!DQ!", "Invalid symbol 33, offset 2."},
    // A lone invalid trailing byte is named before earlier faults.
    {"QU!D!", "Invalid symbol 33, offset 4."},
    {"Zm9v-_8=", "Invalid symbol 45, offset 4."},
    {"Zm9vYg_=", "Invalid symbol 95, offset 6."},
    {"Zm9v\xc3\xa9===", "Invalid symbol 195, offset 4."},
    {"Zm9vYmFy\r\n", "Invalid symbol 13, offset 8."},
};

TEST(Base64, RejectsWithExactTexts) {
    for (const auto& c : reject_cases) {
        const auto decoded = base64_decode(c.input);
        ASSERT_FALSE(decoded.has_value()) << c.input;
        EXPECT_EQ(decoded.error().message, c.message) << c.input;
    }
}

TEST(Base64, RoundTripsRandomBytes) {
    std::mt19937 random(20240517);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t size = 0; size < 200; ++size) {
        std::vector<std::uint8_t> bytes(size);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random));
        const std::string text = base64_encode(bytes);
        ASSERT_EQ(text.size() % 4, 0u);
        const auto decoded = base64_decode(text);
        ASSERT_TRUE(decoded.has_value()) << text << ": " << decoded.error().message;
        EXPECT_EQ(*decoded, bytes) << text;
    }
}

}  // namespace
}  // namespace tarnel
