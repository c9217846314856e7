#pragma once
// Whether a socket address lies on the public internet: not loopback,
// private, shared, link-local, multicast, reserved or unspecified, in IPv4
// or IPv6 (IPv4-mapped and NAT64 forms judged by their IPv4 address). For
// fetches that outside input points somewhere (a domain name), so that they
// cannot reach the machine itself or its local network.

#include <sys/socket.h>

namespace platform {

bool isPublicAddress(const sockaddr* address);

}  // namespace platform
