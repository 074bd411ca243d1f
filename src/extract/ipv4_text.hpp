#pragma once
// Dotted-quad IPv4 texts: strict parsing and the ranges that are never
// reported as indicators.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zelvo::extract {

using Ipv4Octets = std::array<std::uint8_t, 4>;

enum class LeadingZeros { Allowed, Rejected };

// Parses exactly four decimal octets of one to three ASCII digits separated by
// ".", each at most 255. With LeadingZeros::Rejected an octet of two or three
// digits may not start with "0" ("08", "010").
std::optional<Ipv4Octets> parse_dotted_quad(std::string_view text, LeadingZeros leading_zeros);

// True for an address of a private, loopback, link-local, shared, benchmark,
// documentation, multicast or reserved range, for 0.0.0.0/8 and for the
// broadcast address: addresses that say nothing about an attacker.
bool is_non_public_ipv4(const Ipv4Octets& address);

}  // namespace zelvo::extract
