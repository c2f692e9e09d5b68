#pragma once
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>
#include <websocketpp/server.hpp>

#include "ServerConfig.h"

using WsEndpoint = websocketpp::server<server::ServerConfig>;
// The library's weak reference to a connection: resolves to nothing once the
// connection is gone.
using ConnectionHandle = websocketpp::connection_hdl;
using WsMessage = WsEndpoint::message_ptr;
using MessageHandler = std::function<void(WsEndpoint&, ConnectionHandle, WsMessage)>;
// Decides whether a browser page with this Origin header may connect.
using OriginFilter = std::function<bool(const std::string& origin)>;

// What a peer may cost the server before it is cut off.
struct ServerLimits {
    // Replies and pongs queued for a peer that does not read them.
    std::size_t maxUnsentBytes = 1024 * 1024;
    // A message that has been arriving (or waiting to be sent) this long.
    std::chrono::milliseconds maxMessageTime{5000};
    // How often the connections are checked against maxMessageTime.
    std::chrono::milliseconds sweepInterval{500};
    // At stop, how long a client has to answer the close.
    std::chrono::milliseconds stopGrace{50};
    // Accepting pauses this long after running out of file handles or
    // memory, twice as long after each further failure, up to the most.
    std::chrono::milliseconds firstAcceptPause{10};
    std::chrono::milliseconds longestAcceptPause{1000};
};

// The local WebSocket server the web app talks to. One thread of its own runs
// the network work and every handler; Stop ends it.
class WsServer {
public:
    WsServer() = default;
    // Stops the server if Stop has not run yet.
    ~WsServer();
    WsServer(const WsServer&) = delete;
    WsServer& operator=(const WsServer&) = delete;

    // Starts the server thread on StartWebSocketServer(port). Throws the
    // system's error when the thread cannot be created.
    void StartThread(uint16_t port);
    // The body of the server thread; returns when the run has ended.
    void StartWebSocketServer(uint16_t port);
    // Every message goes to each handler; a key already present is replaced.
    void AddMessageHandler(const std::string& key, MessageHandler handler);
    // Set before StartThread. Without it, every page with an Origin is refused.
    void SetOriginFilter(OriginFilter filter);
    // Set before StartThread.
    void SetLimits(const ServerLimits& newLimits) { limits = newLimits; }
    // Stops listening, closes the clients, waits for the run to end and joins
    // the thread. Never throws; safe to call more than once.
    void Stop();
    // Accepts that failed for lack of file handles or memory, so far.
    unsigned ResourceFailures() const { return resourceFailures.load(); }

    WsEndpoint endpoint;

private:
    void OnOpen(ConnectionHandle connection);
    void OnClose(ConnectionHandle connection);
    void OnMessage(ConnectionHandle connection, WsMessage message);
    bool OnValidate(ConnectionHandle connection);
    bool OnPing(ConnectionHandle connection);
    void CloseAllConnections();
    std::vector<ConnectionHandle> OpenConnections();

    // Listening on the loopback addresses only, one acceptor for each family.
    struct Listener {
        explicit Listener(asio::io_context& io) : acceptor(io), pause(io) {}
        asio::ip::tcp::acceptor acceptor;
        asio::steady_timer pause;
        std::chrono::milliseconds nextPause{0};
    };
    void Listen(const asio::ip::address& address);
    void Accept(Listener& listener);
    void OnAccepted(Listener& listener, const WsEndpoint::connection_ptr& con,
                    const asio::error_code& ec);
    void StopListening();
    // Cuts a connection at once, without a close handshake.
    void Cut(const WsEndpoint::connection_ptr& con);
    // Cuts the connection when its peer leaves too much unread; true if so.
    bool CutIfNotReading(const WsEndpoint::connection_ptr& con);
    void ScheduleSweep();
    void SweepStalledMessages();
    // Runs the task between two handlers on the server thread, or here once
    // the run has ended (then nothing else touches the endpoint).
    void RunOnServerThread(const std::function<void()>& task);
    void StopSequence();

    std::set<ConnectionHandle, std::owner_less<ConnectionHandle>> connections;
    std::thread serverThread;
    // Held by the server thread for the whole of a run.
    std::mutex runMutex;
    std::unordered_map<std::string, MessageHandler> messageHandlers;
    uint16_t port = 65535;

    // connections (open/close handlers against Stop) and messageHandlers
    // (AddMessageHandler against the message handler) each have a guard.
    std::mutex connectionsMutex;
    std::mutex handlersMutex;
    OriginFilter originFilter;
    ServerLimits limits;

    // Server thread only: the listeners, every connection accepted and not
    // yet gone (open or still in its handshake), and the periodic check.
    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<ConnectionHandle> accepted;
    bool acceptPaused = false;
    std::atomic<unsigned> resourceFailures{0};
    std::unique_ptr<asio::steady_timer> sweepTimer;

    // Start and stop: a Stop that comes while the thread is still starting
    // keeps it from listening, so the join cannot hang.
    std::mutex stateMutex;
    std::condition_variable stateChanged;
    bool stopRequested = false;
    bool listening = false;
    bool runEnded = false;
};
