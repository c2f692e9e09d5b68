#pragma once
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// A peer speaking the WebSocket protocol by hand over a plain socket, to do
// what a well-behaved client never does: never read, never answer a close,
// never finish a message or its handshake. Every call waits at most its
// deadline: a server that stops reading or never closes fails the test
// instead of blocking it.
class RawPeer {
public:
    static constexpr std::chrono::milliseconds kDeadline{10000};

    explicit RawPeer(const std::string& address = "127.0.0.1", uint16_t port = 20425);
    const asio::error_code& ConnectError() const { return connectError_; }

    // Sends the upgrade request; true when the server answered 101.
    bool Upgrade(const std::string& extraHeaders = "");

    // One masked frame; `declared` is the payload length put in the header
    // (the payload sent may be shorter). False when the server has not taken
    // it within the deadline, or the connection has ended.
    bool SendFrame(uint8_t opcode, const std::string& payload, std::size_t declared,
                   std::chrono::milliseconds deadline = kDeadline);
    // Bytes as they are (frames already made); false as SendFrame.
    bool Send(const std::string& bytes, std::chrono::milliseconds deadline = kDeadline);

    // The next frame from the server (never masked, never longer than 64 KiB
    // here): its opcode and payload; nothing when none came in time.
    std::optional<std::pair<uint8_t, std::string>> ReadFrame(
        std::chrono::milliseconds deadline = kDeadline);

    // True once the server has ended the connection, within the deadline.
    bool WaitDropped(std::chrono::milliseconds deadline);

    // For a peer that will never read: its receive buffer fixed at the
    // system's usual starting size, so that what the server sends piles up
    // on the server's side soon (under wine it would grow to tens of
    // megabytes). Not smaller: below one loopback segment the system drops
    // the traffic both ways and the connection stalls in retransmissions.
    void FixReceiveBuffer();

    // Sends the frame over and over, a few hundred at a time, about
    // totalBytes in all or until a send fails (the server has ended the
    // connection, or stopped reading). The server reads a batch at once and
    // answers it in one write: answers written one by one would reach a full
    // receive buffer as hundreds of tiny segments, which the system drops,
    // and the connection would stall in retransmissions before anything
    // piles up on the server's side.
    void Flood(const std::string& frame, std::size_t totalBytes);

    asio::ip::tcp::socket& Socket() { return socket_; }

private:
    bool ReadExactly(void* into, std::size_t size, std::chrono::milliseconds deadline);
    // Runs the operation started until it completes; past the deadline it is
    // cancelled and false returned.
    bool RunFor(std::chrono::milliseconds deadline);

    asio::io_context io_;
    char discard_[4096];
    asio::ip::tcp::socket socket_{io_};
    asio::error_code connectError_;
};
