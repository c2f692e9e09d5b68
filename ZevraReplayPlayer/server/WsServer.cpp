#include "WsServer.h"

#include <vector>

#include "../Log.h"
#include "LoopbackPeer.h"

namespace {

// A log line must never take a handler or the teardown down with it.
template <typename... Args>
void LogQuietly(fmt::format_string<Args...> format, Args&&... args) noexcept {
    try {
        Log(format, std::forward<Args>(args)...);
    } catch (...) {
    }
}

}  // namespace

WsServer::~WsServer() { Stop(); }

void WsServer::StartThread(uint16_t runPort) {
    serverThread = std::thread([this, runPort] { StartWebSocketServer(runPort); });
}

void WsServer::AddMessageHandler(const std::string& key, MessageHandler handler) {
    std::lock_guard<std::mutex> lock(handlersMutex);
    messageHandlers[key] = std::move(handler);
}

void WsServer::SetOriginFilter(OriginFilter filter) { originFilter = std::move(filter); }

void WsServer::StartWebSocketServer(uint16_t runPort) {
    try {
        std::lock_guard<std::mutex> run(runMutex);
        port = runPort;
        try {
            endpoint.init_asio();
        } catch (const websocketpp::exception& e) {
            // Already initialised by an earlier run.
            if (e.code() !=
                websocketpp::error::make_error_code(websocketpp::error::invalid_state)) {
                throw;
            }
        }
        endpoint.set_message_handler([this](ConnectionHandle connection, WsMessage message) {
            OnMessage(connection, message);
        });
        endpoint.set_open_handler([this](ConnectionHandle connection) { OnOpen(connection); });
        endpoint.set_close_handler([this](ConnectionHandle connection) { OnClose(connection); });
        endpoint.set_validate_handler(
            [this](ConnectionHandle connection) { return OnValidate(connection); });
        // The IPv6 any-address takes IPv4 too, whatever the system's default.
        endpoint.set_tcp_pre_bind_handler([](std::shared_ptr<asio::ip::tcp::acceptor> acceptor) {
            asio::error_code ec;
            acceptor->set_option(asio::ip::v6_only(false), ec);
            return websocketpp::lib::error_code(ec);
        });
#ifndef _WIN32
        // Connections the server closed linger in TIME_WAIT for a minute; on
        // POSIX systems this lets a reload listen again at once (a port that
        // another program listens on stays taken). Windows gives the option
        // another meaning, so it stays off there.
        endpoint.set_reuse_addr(true);
#endif
        endpoint.get_io_service().restart();
        bool listens = false;
        {
            std::lock_guard<std::mutex> state(stateMutex);
            if (!stopRequested) {
                endpoint.listen(asio::ip::tcp::v6(), port);
                endpoint.start_accept();
                listening = listens = true;
            }
        }
        if (listens) {
            Log("Local websocket server: Listening on {}.", port);
            endpoint.run();
            Log("Local websocket server: Stopping");
        }
    } catch (const websocketpp::exception& e) {
        LogQuietly("Local websocket server: failed to init.");
        LogQuietly("{}", e.code().message());
        LogQuietly("{}", e.code().value());
        LogQuietly("{}", e.what());
    } catch (const std::exception& e) {
        LogQuietly("{}", e.what());
    } catch (...) {
        LogQuietly("Local websocket server: unknown error");
    }
    {
        std::lock_guard<std::mutex> state(stateMutex);
        runEnded = true;
    }
    stateChanged.notify_all();
}

void WsServer::OnOpen(ConnectionHandle connection) {
    LogQuietly("Local websocket server: Client connected");
    std::lock_guard<std::mutex> lock(connectionsMutex);
    connections.insert(connection);
}

void WsServer::OnClose(ConnectionHandle connection) {
    LogQuietly("Local websocket server: Client disonnected");
    // The socket is only shut down by now. On Windows that leaves a read of
    // a peer that never closes its side waiting (after a close handshake that
    // timed out), and with it the connection and the server's run loop:
    // closing the socket ends the read.
    websocketpp::lib::error_code ec;
    if (WsEndpoint::connection_ptr con = endpoint.get_con_from_hdl(connection, ec)) {
        asio::error_code ignored;
        con->get_raw_socket().close(ignored);
    }
    std::lock_guard<std::mutex> lock(connectionsMutex);
    connections.erase(connection);
}

void WsServer::OnMessage(ConnectionHandle connection, WsMessage message) {
    std::vector<MessageHandler> handlers;
    {
        std::lock_guard<std::mutex> lock(handlersMutex);
        for (const auto& entry : messageHandlers) handlers.push_back(entry.second);
    }
    // One bad message costs that message only: the server goes on serving.
    for (const MessageHandler& handler : handlers) {
        try {
            handler(endpoint, connection, message);
        } catch (const std::exception& e) {
            LogQuietly("Local websocket server: {}", e.what());
        } catch (...) {
            LogQuietly("Local websocket server: unknown error");
        }
    }
}

bool WsServer::OnValidate(ConnectionHandle connection) {
    try {
        WsEndpoint::connection_ptr con = endpoint.get_con_from_hdl(connection);
        asio::error_code ec;
        asio::ip::tcp::endpoint peer = con->get_raw_socket().remote_endpoint(ec);
        if (ec || !server::IsLoopbackPeer(peer.address())) {
            LogQuietly(
                "Local websocket server: Refused connection from {}",
                ec ? std::string("an unknown address") : server::PeerAddressText(peer.address()));
            con->set_status(websocketpp::http::status_code::forbidden);
            return false;
        }
        // No Origin: a program on this machine rather than a web page.
        const auto& headers = con->get_request().get_headers();
        auto origin = headers.find("Origin");
        if (origin != headers.end() && !(originFilter && originFilter(origin->second))) {
            LogQuietly("Local websocket server: Refused connection from origin {}", origin->second);
            con->set_status(websocketpp::http::status_code::forbidden);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        LogQuietly("Local websocket server: {}", e.what());
        return false;
    }
}

void WsServer::Stop() {
    try {
        StopSequence();
    } catch (const std::exception& e) {
        LogQuietly("Local websocket server: {}", e.what());
    } catch (...) {
        LogQuietly("Local websocket server: unknown error");
    }
}

void WsServer::StopSequence() {
    bool wasListening = false;
    {
        std::lock_guard<std::mutex> state(stateMutex);
        stopRequested = true;
        wasListening = listening;
        listening = false;
    }
    if (!wasListening) {
        // Never listened (or failed to): the thread has ended or ends now.
        if (serverThread.joinable()) serverThread.join();
        return;
    }

    Log("Local websocket server: Not accepting new connections");
    RunOnServerThread([this] {
        websocketpp::lib::error_code ec;
        endpoint.stop_listening(ec);
        if (ec) LogQuietly("Local websocket server: {}", ec.message());
        CloseAllConnections();
    });
    Log("Local websocket server: Waiting..");
    std::lock_guard<std::mutex> run(runMutex);
    Log("Local websocket server: Joining?");
    if (serverThread.joinable()) serverThread.join();
    Log("Local websocket server: Joined");
}

void WsServer::CloseAllConnections() {
    std::vector<ConnectionHandle> open;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex);
        open.assign(connections.begin(), connections.end());
    }
    for (const ConnectionHandle& handle : open) {
        websocketpp::lib::error_code ec;
        WsEndpoint::connection_ptr con = endpoint.get_con_from_hdl(handle, ec);
        if (ec) {
            LogQuietly("Local websocket server: {}", ec.message());
            continue;
        }
        LogQuietly("Local websocket server: Closing a client connection");
        con->close(websocketpp::close::status::going_away, "Server stopping", ec);
        if (ec) LogQuietly("Local websocket server: {}", ec.message());
    }
}

void WsServer::RunOnServerThread(const std::function<void()>& task) {
    auto done = std::make_shared<bool>(false);  // under stateMutex
    asio::post(endpoint.get_io_service(), [this, &task, done] {
        try {
            task();
        } catch (...) {
        }
        {
            std::lock_guard<std::mutex> state(stateMutex);
            *done = true;
        }
        stateChanged.notify_all();
    });
    std::unique_lock<std::mutex> state(stateMutex);
    stateChanged.wait(state, [&] { return *done || runEnded; });
    if (*done) return;
    state.unlock();
    task();
}
