/*
 * Wraps a websocketpp client whose run loop lives on its own thread. The handlers run on that
 * thread. Under mutex_ they record the handshake status, the close code and reason, incoming
 * messages and answered pings, then notify changed_. The public methods run on the test's thread
 * and wait on that condition, each with a deadline. One connection at a time: connection_ holds
 * the handle from the latest Connect, which Send, Fence and Close all target.
 */
#include "WsTestClient.h"

WsTestClient::WsTestClient() {
    client_.clear_access_channels(websocketpp::log::alevel::all);
    client_.clear_error_channels(websocketpp::log::elevel::all);
    client_.init_asio();
    // Perpetual mode keeps run() from returning while no connection exists, so the thread can
    // start before Connect is ever called.
    client_.start_perpetual();
    client_.set_open_handler([this](websocketpp::connection_hdl hdl) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The status of the server's answer; Connect and the destructor learn of the change
        // through changed_.
        handshakeStatus_ = client_.get_con_from_hdl(hdl)->get_response_code();
        state_ = State::Open;
        changed_.notify_all();
    });
    client_.set_fail_handler([this](websocketpp::connection_hdl hdl) {
        std::lock_guard<std::mutex> lock(mutex_);
        handshakeStatus_ = client_.get_con_from_hdl(hdl)->get_response_code();
        state_ = State::Failed;
        changed_.notify_all();
    });
    client_.set_close_handler([this](websocketpp::connection_hdl hdl) {
        auto con = client_.get_con_from_hdl(hdl);
        std::lock_guard<std::mutex> lock(mutex_);
        // The code and reason taken from the server's close frame.
        remoteCloseCode_ = con->get_remote_close_code();
        remoteCloseReason_ = con->get_remote_close_reason();
        state_ = State::Closed;
        changed_.notify_all();
    });
    client_.set_message_handler([this](websocketpp::connection_hdl, Client::message_ptr message) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Messages are queued in arrival order; NextMessage takes them from the front.
        messages_.push_back(message->get_payload());
        changed_.notify_all();
    });
    client_.set_pong_handler([this](websocketpp::connection_hdl, std::string payload) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Each payload is a number sent by Fence. max keeps the highest number answered, so a late
        // pong from an earlier fence cannot lower it.
        fencesAnswered_ = std::max(fencesAnswered_, std::stoi(payload));
        changed_.notify_all();
    });
    // All handlers are installed before run() starts, so no event finds a handler missing.
    thread_ = std::thread([this] { client_.run(); });
}

WsTestClient::~WsTestClient() {
    bool open;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open = state_ == State::Open;
    }
    // Only an open connection is closed; Close waits up to the default deadline.
    if (open) Close();
    // Without perpetual mode, run() returns as soon as no connection remains, which lets the join
    // below finish.
    client_.stop_perpetual();
    // A connection still in its handshake would keep run() going.
    if (!WaitUntil([this] { return state_ != State::Connecting; }, std::chrono::seconds(2))) {
        // stop() ends run() forcibly after two seconds, so the join cannot hang.
        client_.stop();
    }
    thread_.join();
}

template <typename Predicate>
bool WsTestClient::WaitUntil(Predicate predicate, std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for with a predicate first tests it under the lock, returning true at once when it
    // already holds, and false when the deadline passes with it still false.
    return changed_.wait_for(lock, deadline, predicate);
}

bool WsTestClient::Connect(const std::string& uri, const std::optional<std::string>& origin) {
    websocketpp::lib::error_code ec;
    Client::connection_ptr con = client_.get_connection(uri, ec);
    // A malformed uri fails here, before any state changes.
    if (ec) return false;
    if (origin) con->append_header("Origin", *origin);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The state and handle are set before connecting, so the wait below starts from Connecting
        // and later calls target this connection.
        state_ = State::Connecting;
        connection_ = con->get_handle();
    }
    client_.connect(con);
    // The wait's own result is ignored; a Failed state, or one still Connecting after the
    // deadline, both make Connect return false.
    WaitUntil([this] { return state_ != State::Connecting; }, kDeadline);
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == State::Open;
}

int WsTestClient::HandshakeStatus() {
    std::lock_guard<std::mutex> lock(mutex_);
    return handshakeStatus_;
}

void WsTestClient::Send(const std::string& text) {
    websocketpp::lib::error_code ec;
    // A send error is ignored: with no open connection, nothing is sent.
    client_.send(connection_, text, websocketpp::frame::opcode::text, ec);
}

std::optional<std::string> WsTestClient::NextMessage(std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, deadline, [this] { return !messages_.empty(); })) {
        return std::nullopt;
    }
    std::string message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}

std::optional<std::string> WsTestClient::Ask(const std::string& text) {
    Send(text);
    // Returns the oldest queued message, which is an earlier unread one if any is waiting.
    return NextMessage();
}

bool WsTestClient::Fence() {
    int fence;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Fence numbers rise 1, 2, 3 and so on, so fencesAnswered_ >= fence means this ping, or a
        // later one, has been answered.
        fence = ++fencesSent_;
    }
    websocketpp::lib::error_code ec;
    client_.ping(connection_, std::to_string(fence), ec);
    if (ec) return false;
    return WaitUntil([this, fence] { return fencesAnswered_ >= fence; }, kDeadline);
}

void WsTestClient::Close() {
    websocketpp::lib::error_code ec;
    client_.close(connection_, websocketpp::close::status::normal, "", ec);
    // The wait happens only when the close was queued without error.
    if (!ec) WaitClosed();
}

bool WsTestClient::WaitClosed(std::chrono::milliseconds deadline) {
    return WaitUntil([this] { return state_ == State::Closed; }, deadline);
}

uint16_t WsTestClient::RemoteCloseCode() {
    std::lock_guard<std::mutex> lock(mutex_);
    return remoteCloseCode_;
}

std::string WsTestClient::RemoteCloseReason() {
    std::lock_guard<std::mutex> lock(mutex_);
    return remoteCloseReason_;
}
