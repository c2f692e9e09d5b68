#include "WsServer.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "../Log.h"
#include "LoopbackPeer.h"
#include "MemoryRelease.h"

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
        endpoint.set_ping_handler(
            [this](ConnectionHandle connection, const std::string&) { return OnPing(connection); });
        endpoint.set_max_message_size(server::kMaxMessageBytes);
        endpoint.get_io_service().restart();
        bool listens = false;
        {
            std::lock_guard<std::mutex> state(stateMutex);
            if (!stopRequested) {
                // Only this machine is ever served, so only its loopback
                // addresses are listened on; a browser may resolve
                // localhost to either.
                Listen(asio::ip::address_v4::loopback());
                Listen(asio::ip::address_v6::loopback());
                listening = listens = true;
            }
        }
        if (listens) {
            for (auto& listener : listeners) Accept(*listener);
            ScheduleSweep();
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
    // Nobody serves any more: the port is given back.
    for (auto& listener : listeners) {
        asio::error_code ignored;
        listener->acceptor.close(ignored);
    }
    {
        std::lock_guard<std::mutex> state(stateMutex);
        runEnded = true;
    }
    stateChanged.notify_all();
}

namespace {

// A system without the IPv6 stack, or without its loopback address.
bool NoSuchAddress(const asio::error_code& ec) {
#ifdef _WIN32
    if (ec.value() == WSAEADDRNOTAVAIL) return true;
#endif
    return ec == asio::error::address_family_not_supported ||
           ec == std::errc::address_not_available;
}

}  // namespace

void WsServer::Listen(const asio::ip::address& address) {
    auto listener = std::make_unique<Listener>(endpoint.get_io_service());
    const asio::ip::tcp::endpoint where(address, port);
    asio::error_code ec;
    listener->acceptor.open(where.protocol(), ec);
    if (!ec && address.is_v6()) listener->acceptor.set_option(asio::ip::v6_only(true), ec);
#ifndef _WIN32
    // Connections the server closed linger in TIME_WAIT for a minute; on
    // POSIX systems this lets a reload listen again at once (a port that
    // another program listens on stays taken). Windows gives the option
    // another meaning, so it stays off there.
    if (!ec) listener->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
#endif
    if (!ec) listener->acceptor.bind(where, ec);
    if (!ec) listener->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec && address.is_v6() && NoSuchAddress(ec)) {
        // A system without IPv6: the IPv4 loopback serves alone.
        LogQuietly("Local websocket server: No IPv6 loopback ({})", ec.message());
        return;
    }
    if (ec) throw websocketpp::exception(ec);
    listeners.push_back(std::move(listener));
}

void WsServer::Accept(Listener& listener) {
    WsEndpoint::connection_ptr con = endpoint.get_connection();
    listener.acceptor.async_accept(
        con->get_raw_socket(),
        [this, &listener, con](const asio::error_code& ec) { OnAccepted(listener, con, ec); });
}

namespace {

// Failures of the system rather than of the one connection: accepting again
// at once would fail the same way.
bool OutOfResources(const asio::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec == std::errc::too_many_files_open_in_system;
}

}  // namespace

void WsServer::OnAccepted(Listener& listener, const WsEndpoint::connection_ptr& con,
                          const asio::error_code& ec) {
    if (ec || !listener.acceptor.is_open()) {
        // The connection object was never used; this releases it.
        con->terminate(websocketpp::lib::error_code());
        if (ec == asio::error::operation_aborted || !listener.acceptor.is_open()) return;
        if (!OutOfResources(ec)) {
            Accept(listener);
            return;
        }
        // The connection waits in the backlog until handles are free again.
        ++resourceFailures;
        if (!acceptPaused) {
            acceptPaused = true;
            LogQuietly(
                "Local websocket server: Cannot accept connections ({}); pausing until the "
                "system has resources again",
                ec.message());
        }
        listener.nextPause = listener.nextPause.count() == 0
                                 ? limits.firstAcceptPause
                                 : std::min(listener.nextPause * 2, limits.longestAcceptPause);
        listener.pause.expires_after(listener.nextPause);
        listener.pause.async_wait([this, &listener](const asio::error_code& waited) {
            if (!waited && listener.acceptor.is_open()) Accept(listener);
        });
        return;
    }
    listener.nextPause = std::chrono::milliseconds(0);
    acceptPaused = false;
    accepted.erase(std::remove_if(accepted.begin(), accepted.end(),
                                  [](const ConnectionHandle& handle) { return handle.expired(); }),
                   accepted.end());
    accepted.push_back(con->get_handle());
    con->start();
    Accept(listener);
}

void WsServer::StopListening() {
    for (auto& listener : listeners) {
        asio::error_code ignored;
        listener->acceptor.close(ignored);
        listener->pause.cancel();
    }
    if (sweepTimer) sweepTimer->cancel();
}

void WsServer::Cut(const WsEndpoint::connection_ptr& con) {
    con->terminate(websocketpp::error::make_error_code(websocketpp::error::operation_canceled));
    // Also ends a read still waiting on the socket (Windows does not end it
    // at shutdown).
    asio::error_code ignored;
    con->get_raw_socket().close(ignored);
}

bool WsServer::CutIfNotReading(const WsEndpoint::connection_ptr& con) {
    const std::size_t unsent = con->get_buffered_amount();
    if (unsent <= limits.maxUnsentBytes) return false;
    LogQuietly("Local websocket server: Closing a connection that does not read ({} bytes unsent)",
               unsent);
    Cut(con);
    return true;
}

bool WsServer::OnPing(ConnectionHandle connection) {
    websocketpp::lib::error_code ec;
    WsEndpoint::connection_ptr con = endpoint.get_con_from_hdl(connection, ec);
    // The pong is sent unless the peer has stopped reading.
    return con && !CutIfNotReading(con);
}

void WsServer::ScheduleSweep() {
    if (!sweepTimer) sweepTimer = std::make_unique<asio::steady_timer>(endpoint.get_io_service());
    sweepTimer->expires_after(limits.sweepInterval);
    sweepTimer->async_wait([this](const asio::error_code& ec) {
        if (ec) return;
        SweepStalledMessages();
        ScheduleSweep();
    });
}

// A copy, walked without the lock: the handlers it leads to change the set.
std::vector<ConnectionHandle> WsServer::OpenConnections() {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    return std::vector<ConnectionHandle>(connections.begin(), connections.end());
}

void WsServer::SweepStalledMessages() {
    const auto now = server::TrackedConnection::Clock::now();
    const std::vector<ConnectionHandle> open = OpenConnections();
    for (const ConnectionHandle& handle : open) {
        websocketpp::lib::error_code ec;
        WsEndpoint::connection_ptr con = endpoint.get_con_from_hdl(handle, ec);
        if (!con) continue;
        std::optional<server::TrackedConnection::Clock::time_point> since = con->OldestUnfinished();
        if (since && now - *since > limits.maxMessageTime) {
            LogQuietly(
                "Local websocket server: Closing a connection whose message has not been "
                "completed in {} ms",
                limits.maxMessageTime.count());
            Cut(con);
        }
    }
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
    websocketpp::lib::error_code ec;
    if (WsEndpoint::connection_ptr con = endpoint.get_con_from_hdl(connection, ec)) {
        CutIfNotReading(con);
    }
    // Once the message itself has been released, after this handler.
    const std::size_t size = message ? message->get_payload().size() : 0;
    if (size > 0)
        asio::post(endpoint.get_io_service(), [size] { server::GiveBackMemoryAfter(size); });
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
        StopListening();
        CloseAllConnections();
        // Logged here, on the server thread: the run cannot end (and log
        // "Stopping") before this task has returned.
        LogQuietly("Local websocket server: Waiting..");
    });
    std::lock_guard<std::mutex> run(runMutex);
    Log("Local websocket server: Joining?");
    if (serverThread.joinable()) serverThread.join();
    Log("Local websocket server: Joined");
}

void WsServer::CloseAllConnections() {
    const std::vector<ConnectionHandle> open = OpenConnections();
    for (const ConnectionHandle& handle : open) {
        websocketpp::lib::error_code ec;
        WsEndpoint::connection_ptr con = endpoint.get_con_from_hdl(handle, ec);
        if (ec) {
            LogQuietly("Local websocket server: {}", ec.message());
            continue;
        }
        LogQuietly("Local websocket server: Closing a client connection");
        // A client that does not answer the close is not waited for long.
        con->set_close_handshake_timeout(static_cast<long>(limits.stopGrace.count()));
        con->close(websocketpp::close::status::going_away, "Server stopping", ec);
        if (ec) LogQuietly("Local websocket server: {}", ec.message());
    }
    // Connections still in their handshake have no WebSocket to close: they
    // are cut, rather than left to their handshake timeout.
    for (const ConnectionHandle& handle : accepted) {
        websocketpp::lib::error_code ec;
        WsEndpoint::connection_ptr con = endpoint.get_con_from_hdl(handle, ec);
        if (con && con->get_state() == websocketpp::session::state::connecting) Cut(con);
    }
    accepted.clear();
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
