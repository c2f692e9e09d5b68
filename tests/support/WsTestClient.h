#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

// A WebSocket client over loopback with a blocking interface for tests and
// benchmarks. Each client runs its own network thread.
class WsTestClient {
public:
    static constexpr std::chrono::milliseconds kDeadline{10000};

    WsTestClient();
    ~WsTestClient();
    WsTestClient(const WsTestClient&) = delete;
    WsTestClient& operator=(const WsTestClient&) = delete;

    // Opens a connection and waits for the handshake. The Origin header is
    // sent only when given. True when the connection is open.
    bool Connect(const std::string& uri = "ws://127.0.0.1:20425",
                 const std::optional<std::string>& origin = std::nullopt);
    // HTTP status of the handshake answer: 101 when open, 403 when refused.
    int HandshakeStatus();

    void Send(const std::string& text);
    // The next text the server sent, in order; nothing when none came in time.
    std::optional<std::string> NextMessage(std::chrono::milliseconds deadline = kDeadline);
    // Probe and answer in one: the first message after sending text.
    std::optional<std::string> Ask(const std::string& text);

    // Returns once the server has handled everything sent before: a ping
    // sent now is answered after the replies to earlier messages.
    bool Fence();

    // Closes from our side with code 1000 and waits for the close to finish.
    void Close();
    // Waits until the server has closed the connection.
    bool WaitClosed(std::chrono::milliseconds deadline = kDeadline);
    uint16_t RemoteCloseCode();
    std::string RemoteCloseReason();

private:
    using Client = websocketpp::client<websocketpp::config::asio_client>;
    enum class State { Idle, Connecting, Open, Failed, Closed };

    template <typename Predicate>
    bool WaitUntil(Predicate predicate, std::chrono::milliseconds deadline);
    void SetState(State state);

    Client client_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Idle;
    websocketpp::connection_hdl connection_;
    std::deque<std::string> messages_;
    int fencesSent_ = 0;
    int fencesAnswered_ = 0;
    int handshakeStatus_ = 0;
    uint16_t remoteCloseCode_ = 0;
    std::string remoteCloseReason_;
};
