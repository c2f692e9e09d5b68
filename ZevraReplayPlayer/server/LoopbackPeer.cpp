#include "LoopbackPeer.h"

namespace server {
namespace {

asio::ip::address Unmapped(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    return address;
}

}  // namespace

bool IsLoopbackPeer(const asio::ip::address& address) { return Unmapped(address).is_loopback(); }

std::string PeerAddressText(const asio::ip::address& address) {
    return Unmapped(address).to_string();
}

}  // namespace server
