#pragma once
#include <asio/ip/address.hpp>
#include <string>

namespace server {

// 127.0.0.0/8, ::1, and IPv4 loopback seen through the IPv6 socket as
// ::ffff:127.x.y.z (for which Asio's own test says no).
bool IsLoopbackPeer(const asio::ip::address& address);

// The address as a person would write it: IPv4-mapped addresses in IPv4 form.
std::string PeerAddressText(const asio::ip::address& address);

}  // namespace server
