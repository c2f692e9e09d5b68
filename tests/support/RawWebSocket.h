#pragma once
// The client's side of the WebSocket protocol written out by hand, for peers
// that do what a well-behaved client never does and for measurements in which
// the client must allocate nothing.
#include <cstddef>
#include <cstdint>
#include <string>

namespace rawws {

// The upgrade request of a program on this machine (no Origin), with any
// further header lines, each ending in "\r\n".
inline std::string UpgradeRequest(const std::string& extraHeaders = "") {
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
           extraHeaders + "\r\n";
}

// One final frame as a client sends it, masked with zeros so the payload goes
// as it is. `declared` is the length put in the header, in its shortest
// encoding; the payload may be shorter, to send a frame that never ends.
inline std::string ClientFrame(uint8_t opcode, const std::string& payload, std::size_t declared) {
    std::string frame(1, static_cast<char>(0x80 | opcode));
    if (declared < 126) {
        frame += static_cast<char>(0x80 | declared);
    } else if (declared <= 0xFFFF) {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(declared >> 8);
        frame += static_cast<char>(declared & 0xFF);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((static_cast<uint64_t>(declared) >> shift) & 0xFF);
    }
    frame.append(4, '\0');
    frame += payload;
    return frame;
}

inline std::string ClientFrame(uint8_t opcode, const std::string& payload) {
    return ClientFrame(opcode, payload, payload.size());
}

}  // namespace rawws
