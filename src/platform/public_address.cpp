/*
 * Classifies a socket address by its numeric ranges, without any lookup. isPublicAddress() picks
 * the family and hands the raw address to the IPv4 or IPv6 check. IPv4 is public unless a blocked
 * range matches, while IPv6 is public only inside one allowed range, after exceptions. IPv6 forms
 * that carry an IPv4 address go back through the IPv4 check.
 */
#include "platform/public_address.h"

#include <netinet/in.h>

#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// Takes the address in host byte order, as the range bases are written.
bool isPublicV4(uint32_t a) {
    struct Range {
        uint32_t base;
        int bits;
    };
    static constexpr Range blocked[] = {
        {0x00000000, 8},   // "this" network
        {0x0A000000, 8},   // private
        {0x64400000, 10},  // carrier-grade NAT
        {0x7F000000, 8},   // loopback
        {0xA9FE0000, 16},  // link-local
        {0xAC100000, 12},  // private
        {0xC0000000, 24},  // protocol assignments
        {0xC0000200, 24},  // documentation
        {0xC0A80000, 16},  // private
        {0xC6120000, 15},  // benchmarking
        {0xC6336400, 24},  // documentation
        {0xCB007100, 24},  // documentation
        {0xE0000000, 4},   // multicast
        {0xF0000000, 4},   // reserved, broadcast
    };
    for (const auto& range : blocked) {
        const uint32_t mask = ~uint32_t{0} << (32 - range.bits);
        if ((a & mask) == range.base) {
            return false;
        }
    }
    return true;
}

uint32_t v4At(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

bool isPublicV6(const uint8_t* b) {
    static constexpr uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    static constexpr uint8_t nat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    static constexpr uint8_t zeros[16] = {};
    // Has to come before the other tests: both prefixes lie outside 2000::/3, so the last test
    // would refuse even a public IPv4 address inside them.
    if (std::memcmp(b, mapped, 12) == 0 || std::memcmp(b, nat64, 12) == 0) {
        return isPublicV4(v4At(b + 12));
    }
    if (std::memcmp(b, zeros, 15) == 0) {
        return false;  // unspecified and loopback
    }
    if ((b[0] & 0xfe) == 0xfc) {
        return false;  // unique local
    }
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) {
        return false;  // link-local
    }
    if (b[0] == 0xff) {
        return false;  // multicast
    }
    // 2001:db8::/32 lies inside 2000::/3, so the final test alone would accept it.
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) {
        return false;  // documentation
    }
    // Only global unicast (2000::/3) reaches the internet.
    return (b[0] & 0xe0) == 0x20;
}

}  // namespace

bool isPublicAddress(const sockaddr* address) {
    if (address == nullptr) {
        return false;
    }
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return isPublicV4(ntohl(v4->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return isPublicV6(v6->sin6_addr.s6_addr);
    }
    return false;
}

}  // namespace platform
