#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "support/url.h"

namespace tarnel {

/// The WHATWG URL Standard's host parser. Input is UTF-8 text as it stood in the
/// URL; `is_opaque` is true for URLs of non-special schemes. Yields the serialized
/// host: an ASCII domain, a dotted IPv4 address, "[...]" for IPv6, or an opaque host.
std::expected<std::string, UrlError> parse_host(std::string_view input, bool is_opaque);

/// The standard's "domain to ASCII" with beStrict false: UTS #46 processing through
/// libidn2, skipped for plain ASCII domains without Punycode labels.
std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain);

}  // namespace tarnel
