#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

using WsEndpoint = websocketpp::server<websocketpp::config::asio>;
// The library's weak reference to a connection: resolves to nothing once the
// connection is gone.
using ConnectionHandle = websocketpp::connection_hdl;
using WsMessage = WsEndpoint::message_ptr;
using MessageHandler = std::function<void(WsEndpoint&, ConnectionHandle, WsMessage)>;
// Decides whether a browser page with this Origin header may connect.
using OriginFilter = std::function<bool(const std::string& origin)>;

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
    // Stops listening, closes the clients, waits for the run to end and joins
    // the thread. Never throws; safe to call more than once.
    void Stop();

    WsEndpoint endpoint;

private:
    void OnOpen(ConnectionHandle connection);
    void OnClose(ConnectionHandle connection);
    void OnMessage(ConnectionHandle connection, WsMessage message);
    bool OnValidate(ConnectionHandle connection);
    void CloseAllConnections();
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

    // Start and stop: a Stop that comes while the thread is still starting
    // keeps it from listening, so the join cannot hang.
    std::mutex stateMutex;
    std::condition_variable stateChanged;
    bool stopRequested = false;
    bool listening = false;
    bool runEnded = false;
};
