#pragma once
// The WebSocket library's configuration for the command server: its defaults,
// with a message size suited to scene lists, an access log that keeps every
// entry on one line, and connections that know how long their oldest
// unfinished message has been waiting.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include "../Log.h"

namespace server {

// The largest message the server takes: ten thousand scenes of ordinary size
// are about 0.8 MB.
constexpr std::size_t kMaxMessageBytes = 1024 * 1024;

// The library's logger, with control bytes escaped so that an entry quoting
// outside text (a payload, a request line) stays one line.
template <typename concurrency, typename names>
class EscapingLogger : public websocketpp::log::basic<concurrency, names> {
public:
    using Base = websocketpp::log::basic<concurrency, names>;
    using Base::Base;

    void write(websocketpp::log::level channel, const std::string& message) {
        Base::write(channel, EscapeControlBytes(message));
    }
    void write(websocketpp::log::level channel, const char* message) {
        Base::write(channel, EscapeControlBytes(message));
    }
};

// Every connection keeps the data messages it holds unfinished: one being
// received, or one queued to be sent. A message lives only until it has been
// handled or written, so one that is still alive after a while belongs to a
// peer that stalls.
class TrackedConnection {
public:
    using Clock = std::chrono::steady_clock;

    TrackedConnection() { constructing = this; }
    TrackedConnection(const TrackedConnection&) = delete;
    TrackedConnection& operator=(const TrackedConnection&) = delete;

    void Track(const std::shared_ptr<void>& message) {
        std::lock_guard<std::mutex> lock(mutex);
        DropFinishedAtTheFront();
        // Finished messages behind an unfinished one are dropped in one sweep
        // once the list has doubled: each message costs a constant share.
        if (messages.size() >= compactAt) {
            messages.erase(
                std::remove_if(messages.begin(), messages.end(),
                               [](const Entry& entry) { return entry.message.expired(); }),
                messages.end());
            compactAt = std::max(kFirstCompaction, 2 * messages.size());
        }
        messages.push_back({Clock::now(), message});
    }

    // When the oldest message still unfinished began; nothing when none is.
    std::optional<Clock::time_point> OldestUnfinished() {
        std::lock_guard<std::mutex> lock(mutex);
        DropFinishedAtTheFront();
        if (messages.empty()) return std::nullopt;
        return messages.front().since;
    }

    // Messages kept track of, finished ones not yet dropped included.
    std::size_t TrackedCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages.size();
    }

    // The connection being built on this thread: its message manager, built
    // right after it, reports to it.
    inline static thread_local TrackedConnection* constructing = nullptr;

private:
    static constexpr std::size_t kFirstCompaction = 64;

    struct Entry {
        Clock::time_point since;
        std::weak_ptr<void> message;
    };

    void DropFinishedAtTheFront() {
        while (!messages.empty() && messages.front().message.expired()) messages.pop_front();
    }

    std::mutex mutex;
    // Oldest first.
    std::deque<Entry> messages;
    std::size_t compactAt = kFirstCompaction;
};

// The library's per-connection message manager (a new buffer for each
// message), reporting data messages to its connection.
template <typename message>
class TrackingMessageManager
    : public std::enable_shared_from_this<TrackingMessageManager<message>> {
public:
    using type = TrackingMessageManager<message>;
    using ptr = std::shared_ptr<type>;
    using weak_ptr = std::weak_ptr<type>;
    using message_ptr = typename message::ptr;

    TrackingMessageManager() : owner(TrackedConnection::constructing) {
        TrackedConnection::constructing = nullptr;
    }

    message_ptr get_message() { return std::make_shared<message>(this->shared_from_this()); }

    message_ptr get_message(websocketpp::frame::opcode::value op, std::size_t size) {
        message_ptr created = std::make_shared<message>(this->shared_from_this(), op, size);
        if (owner && !websocketpp::frame::opcode::is_control(op)) owner->Track(created);
        return created;
    }

    bool recycle(message*) { return false; }

private:
    TrackedConnection* owner;
};

struct ServerConfig : public websocketpp::config::asio {
    using type = ServerConfig;
    using base = websocketpp::config::asio;

    using concurrency_type = base::concurrency_type;
    using request_type = base::request_type;
    using response_type = base::response_type;
    using message_type = websocketpp::message_buffer::message<TrackingMessageManager>;
    using con_msg_manager_type = TrackingMessageManager<message_type>;
    using endpoint_msg_manager_type =
        websocketpp::message_buffer::alloc::endpoint_msg_manager<con_msg_manager_type>;
    using alog_type = EscapingLogger<concurrency_type, websocketpp::log::alevel>;
    using elog_type = EscapingLogger<concurrency_type, websocketpp::log::elevel>;
    using rng_type = base::rng_type;

    struct transport_config : public base::transport_config {
        using concurrency_type = type::concurrency_type;
        using alog_type = type::alog_type;
        using elog_type = type::elog_type;
        using request_type = type::request_type;
        using response_type = type::response_type;
        using socket_type = websocketpp::transport::asio::basic_socket::endpoint;
    };
    using transport_type = websocketpp::transport::asio::endpoint<transport_config>;
    using connection_base = TrackedConnection;

    static const std::size_t max_message_size = kMaxMessageBytes;
};

}  // namespace server
