/*
 * Drives a hand-written WebSocket client over one socket: each call starts a single asynchronous
 * operation, then runs the private io_context through RunFor until that operation completes or the
 * deadline passes. The completion handlers capture locals by reference. This holds only because
 * RunFor never returns while a handler is still pending: on timeout it cancels the operation and
 * drains it. ReadFrame accepts only unmasked frames whose length fits in 7 or 16 bits.
 */
#include "RawPeer.h"

#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <functional>
#include <istream>

#include "RawWebSocket.h"

RawPeer::RawPeer(const std::string& address, uint16_t port) {
    // The connect is synchronous, and a failure is stored in connectError_ instead of thrown, for
    // ConnectError to report.
    socket_.connect({asio::ip::make_address(address), port}, connectError_);
}

bool RawPeer::Upgrade(const std::string& extraHeaders) {
    if (!Send(rawws::UpgradeRequest(extraHeaders))) return false;
    asio::streambuf answer;
    bool read = false;
    asio::async_read_until(socket_, answer, "\r\n\r\n",
                           [&](const asio::error_code& ec, std::size_t) { read = !ec; });
    if (!RunFor(kDeadline) || !read) return false;
    std::istream lines(&answer);
    std::string status;
    std::getline(lines, status);
    // rfind at position 0 is a prefix test: "HTTP/1.1 101 Switching Protocols" passes, and a 403
    // status line does not.
    return status.rfind("HTTP/1.1 101", 0) == 0;
}

bool RawPeer::SendFrame(uint8_t opcode, const std::string& payload, std::size_t declared,
                        std::chrono::milliseconds deadline) {
    return Send(rawws::ClientFrame(opcode, payload, declared), deadline);
}

bool RawPeer::Send(const std::string& bytes, std::chrono::milliseconds deadline) {
    bool sent = false;
    asio::async_write(socket_, asio::buffer(bytes),
                      [&](const asio::error_code& ec, std::size_t) { sent = !ec; });
    return RunFor(deadline) && sent;
}

std::optional<std::pair<uint8_t, std::string>> RawPeer::ReadFrame(
    std::chrono::milliseconds deadline) {
    uint8_t header[4];
    // Bit 0x80 of the second byte is the mask flag; a masked frame from the server is reported as
    // no frame.
    if (!ReadExactly(header, 2, deadline) || (header[1] & 0x80) != 0) return std::nullopt;
    std::size_t length = header[1] & 0x7F;
    // 127 announces a 64-bit length, which is never read here, so such a frame is reported as
    // none.
    if (length == 127) return std::nullopt;
    if (length == 126) {
        if (!ReadExactly(header + 2, 2, deadline)) return std::nullopt;
        // Big-endian 16-bit length: for example, bytes 0x01 0x2C give 300.
        length = (std::size_t{header[2]} << 8) | header[3];
    }
    std::string payload(length, '\0');
    if (length > 0 && !ReadExactly(payload.data(), length, deadline)) return std::nullopt;
    // Only the low four bits of the first byte, the opcode, are kept; the FIN and reserved bits
    // are dropped.
    return std::make_pair(static_cast<uint8_t>(header[0] & 0x0F), payload);
}

bool RawPeer::WaitDropped(std::chrono::milliseconds deadline) {
    bool dropped = false;
    // A std::function lets the handler re-arm itself: each successful read discards its data and
    // starts another read, until an error ends the chain.
    std::function<void()> readMore = [&] {
        socket_.async_read_some(
            asio::buffer(discard_), [&](const asio::error_code& ec, std::size_t) {
                if (!ec) return readMore();
                // Only an orderly end or a reset counts as dropped; the operation_aborted from a
                // deadline cancel leaves it false.
                dropped = ec == asio::error::eof || ec == asio::error::connection_reset;
            });
    };
    readMore();
    return RunFor(deadline) && dropped;
}

void RawPeer::FixReceiveBuffer() {
    asio::error_code ignored;
    socket_.set_option(asio::socket_base::receive_buffer_size(128 * 1024), ignored);
}

void RawPeer::Flood(const std::string& frame, std::size_t totalBytes) {
    std::string batch;
    while (batch.size() < 32 * 1024) batch += frame;
    // The loop stops at the first failed Send, so the total may overshoot totalBytes by up to one
    // batch.
    for (std::size_t sent = 0; sent < totalBytes && Send(batch); sent += batch.size()) {
    }
}

bool RawPeer::ReadExactly(void* into, std::size_t size, std::chrono::milliseconds deadline) {
    bool read = false;
    asio::async_read(socket_, asio::buffer(into, size),
                     [&](const asio::error_code& ec, std::size_t) { read = !ec; });
    return RunFor(deadline) && read;
}

bool RawPeer::RunFor(std::chrono::milliseconds deadline) {
    // The previous run left the io_context stopped; without restart, run_for would return at once.
    io_.restart();
    io_.run_for(deadline);
    // Stopped means no work remains, that is, the operation's handler has already run.
    if (io_.stopped()) return true;
    asio::error_code ignored;
    // Cancelling makes the pending handler run with an error; run() then drains it, so the
    // by-reference captures are never touched after the caller returns.
    socket_.cancel(ignored);
    io_.restart();
    io_.run();
    return false;
}
