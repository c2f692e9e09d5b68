#include "ReplayHostStub.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace standin {
namespace {

#ifdef _WIN32
using Length = int;
using Received = int;
constexpr int kNoSignal = 0;
constexpr int kShutBoth = SD_BOTH;
constexpr int kShutWrite = SD_SEND;
constexpr std::uintptr_t kNoSocket = INVALID_SOCKET;
void CloseSocket(std::uintptr_t socket) { ::closesocket(socket); }
// WSAStartup runs once per process through the function-local static; its result is ignored, so a
// failure shows up later when socket fails.
void StartSockets() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
#else
using Length = socklen_t;
using Received = ssize_t;
// MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE; Winsock raises no such signal,
// so its value is 0.
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr int kShutBoth = SHUT_RDWR;
constexpr int kShutWrite = SHUT_WR;
constexpr int kNoSocket = -1;
void CloseSocket(int socket) { ::close(socket); }
void StartSockets() {}
#endif

// Headers larger than 64 KiB are never answered; a request body is drained only up to 1 MiB.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxRequestBody = 1024 * 1024;
// sizeof kReplayPath - 1 is the prefix length without the terminating NUL, used to cut the id out
// of the path.
const char kReplayPath[] = "/dl/replay/";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX only when two hex digits follow, so "a%2Fb" gives "a/b" while "%4" or "%zz" is kept
// as written; '+' stays '+'.
std::string PercentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
            HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Codes not listed get "Status", so a 418 reads "418 Status".
const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Loops because send may write fewer bytes than asked; each call is capped at 1 MiB so the size
// fits Length, which is int on Windows. Returns false on an error or a zero-byte send.
template <typename Socket>
bool SendAll(Socket socket, const char* data, std::size_t size) {
    while (size > 0) {
        Received sent = ::send(
            socket, data, static_cast<Length>(std::min<std::size_t>(size, 1 << 20)), kNoSignal);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

template <typename Socket>
bool SendText(Socket socket, const std::string& text) {
    return SendAll(socket, text.data(), text.size());
}

// The body repeats the status line, so for 404 it is "404 Not Found\n", which is 14 bytes and
// gives Content-Length: 14.
std::string StatusResponse(int status) {
    std::string body = std::to_string(status) + " " + ReasonPhrase(status) + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

// Port 0 lets the system choose a port, and getsockname reads the real one back into port_. On
// failure the socket is closed and runtime_error is thrown.
ReplayHostStub::ReplayHostStub(std::uint16_t port) {
    StartSockets();
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ == kNoSocket) throw std::runtime_error("replay host stub: no socket");
#ifndef _WIN32
    // SO_REUSEADDR lets a fixed port be bound again right after an earlier stub closed it.
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Length length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        CloseSocket(listener_);
        throw std::runtime_error("replay host stub: cannot listen on 127.0.0.1:" +
                                 std::to_string(port));
    }
    port_ = ntohs(address.sin_port);
    // The accept thread starts last, once port_ is set and the listener is ready.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

ReplayHostStub::~ReplayHostStub() { Stop(); }

std::string ReplayHostStub::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void ReplayHostStub::AddReplay(const std::string& id, std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces any replay with the same id; FindReplay copies the bytes out under the lock.
    replays_[id] = std::make_shared<const std::string>(std::move(bytes));
}

void ReplayHostStub::ServeFolder(std::filesystem::path folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    folder_ = std::move(folder);
}

void ReplayHostStub::SetMode(Mode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
}

void ReplayHostStub::SetErrorStatus(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    errorStatus_ = status;
}

void ReplayHostStub::SetAnnouncedLength(std::size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    announcedLength_ = length;
}

void ReplayHostStub::SetSlowPace(std::size_t pieceBytes, std::chrono::milliseconds pause) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A piece of at least 1 byte keeps SendBody's loop advancing.
    slowPiece_ = std::max<std::size_t>(pieceBytes, 1);
    slowPause_ = pause;
}

// Affects only responses that reach the held check in Serve after this call; such a response sends
// half its body and then waits.
void ReplayHostStub::HoldResponses() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
}

void ReplayHostStub::ReleaseResponses() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
    }
    released_.notify_all();
}

// Tokens add up, and each lets one held response finish; a token is spent only while responses are
// still held.
void ReplayHostStub::ReleaseOneResponse() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++releaseTokens_;
    }
    released_.notify_all();
}

std::vector<ReplayHostStub::Request> ReplayHostStub::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::size_t ReplayHostStub::RequestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

std::size_t ReplayHostStub::HeldCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heldCount_;
}

// Runs once, guarded by stopping_. Shutting the open sockets wakes any blocked recv or send in
// Serve, and the notify wakes held, stalled and pausing responses.
void ReplayHostStub::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        for (Socket socket : openSockets_) ::shutdown(socket, kShutBoth);
    }
    released_.notify_all();
#ifdef _WIN32
    // Winsock wakes a waiting accept only when the listener closes.
    CloseSocket(listener_);
    if (acceptThread_.joinable()) acceptThread_.join();
#else
    ::shutdown(listener_, kShutBoth);
    if (acceptThread_.joinable()) acceptThread_.join();
    // On POSIX, shutdown wakes accept, and the listener is closed only after the join so its
    // descriptor is not reused while accept may still use it.
    CloseSocket(listener_);
#endif
    // The accept thread is already joined, so no thread can be added after the swap; joining
    // outside the lock matters because each Serve takes mutex_ before it returns.
    std::list<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& t : connections) t.join();
}

void ReplayHostStub::AcceptLoop() {
    while (true) {
        // accept blocks without the lock. A socket accepted once stopping has begun is closed, and
        // a failed accept is retried.
        Socket socket = ::accept(listener_, nullptr, nullptr);
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            if (socket != kNoSocket) CloseSocket(socket);
            return;
        }
        if (socket == kNoSocket) continue;
        // Kept in openSockets_ so Stop can shut it down; Serve removes it when done.
        openSockets_.push_back(socket);
        connections_.emplace_back([this, socket] { Serve(socket); });
    }
}

// In-memory replays come first, then <id>.replay in the served folder. Ids holding separators,
// ':', NUL, "." or ".." are refused, so the file stays inside the folder. The folder is copied
// under the lock and read outside it.
bool ReplayHostStub::FindReplay(const std::string& id, std::string* bytes) const {
    std::filesystem::path folder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = replays_.find(id);
        if (it != replays_.end()) {
            *bytes = *it->second;
            return true;
        }
        folder = folder_;
    }
    if (folder.empty() || id.empty() || id.find_first_of("/\\:") != std::string::npos ||
        id.find('\0') != std::string::npos || id == "." || id == "..") {
        return false;
    }
    std::ifstream file(folder / (id + ".replay"), std::ios::binary);
    if (!file) return false;
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

bool ReplayHostStub::WaitWhileHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++heldCount_;
    // Wakes on release, stop or a token. heldCount_ counts the waiters for HeldCount. Returning
    // false on stop keeps the rest of the body unsent.
    released_.wait(lock, [this] { return !held_ || stopping_ || releaseTokens_ > 0; });
    if (held_ && !stopping_) --releaseTokens_;
    --heldCount_;
    return !stopping_;
}

// Blocks until Stop, counted in heldCount_ like a held response.
void ReplayHostStub::Stall() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++heldCount_;
    released_.wait(lock, [this] { return stopping_; });
    --heldCount_;
}

// Sends body[from, to) in pieces of 1 MiB, or of slowPiece_ with a pause between pieces in Slow
// mode. With chunked, each piece is framed by its hex size: 10 bytes in 4-byte pieces go as "4",
// "4" and "2" chunks. An empty range sends nothing.
bool ReplayHostStub::SendBody(Socket socket, const std::string& body, std::size_t from,
                              std::size_t to, bool chunked) {
    Mode mode;
    std::size_t piece;
    std::chrono::milliseconds pause;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mode = mode_;
        piece = mode_ == Mode::Slow ? slowPiece_ : std::size_t{1} << 20;
        pause = slowPause_;
    }
    for (std::size_t at = from; at < to; at += piece) {
        std::size_t size = std::min(piece, to - at);
        if (chunked) {
            std::ostringstream head;
            head << std::hex << size << "\r\n";
            if (!SendText(socket, head.str())) return false;
        }
        if (!SendAll(socket, body.data() + at, size)) return false;
        if (chunked && !SendText(socket, "\r\n")) return false;
        if (mode == Mode::Slow && at + size < to) {
            std::unique_lock<std::mutex> lock(mutex_);
            // wait_for returns true only when stopping_ became set, which ends the send.
            if (released_.wait_for(lock, pause, [this] { return stopping_; })) return false;
        }
    }
    return true;
}

void ReplayHostStub::ServeStatic(std::filesystem::path folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    staticFolder_ = std::move(folder);
}

std::string ReplayHostStub::StaticResponse(const std::string& path) const {
    std::filesystem::path folder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        folder = staticFolder_;
    }
    // Plain file names only: nothing outside the folder is ever served.
    std::string name = path == "/" ? "index.html" : path.substr(1);
    // Names with separators or a leading dot, such as ".." or ".hidden", get 404.
    bool plain = !folder.empty() && !name.empty() && name.find('/') == std::string::npos &&
                 name.find('\\') == std::string::npos && name[0] != '.';
    std::ifstream file(folder / name, std::ios::binary);
    if (!plain || !file) return StatusResponse(404);
    std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string extension = std::filesystem::path(name).extension().string();
    // The type comes from the extension; anything other than .html, .js or .css is octet-stream.
    const char* type = extension == ".html"  ? "text/html; charset=utf-8"
                       : extension == ".js"  ? "text/javascript; charset=utf-8"
                       : extension == ".css" ? "text/css; charset=utf-8"
                                             : "application/octet-stream";
    return std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + type +
           "\r\nCache-Control: no-store\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

void ReplayHostStub::Serve(Socket socket) {
    std::string received;
    char buffer[16 * 1024];
    std::size_t headerEnd = std::string::npos;
    // Reads until the blank line or until 64 KiB. If the headers never end, nothing is recorded or
    // answered, and the socket is just closed.
    while (headerEnd == std::string::npos && received.size() < kMaxHeaderBytes) {
        Received got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
        headerEnd = received.find("\r\n\r\n");
    }

    if (headerEnd != std::string::npos) {
        std::istringstream head(received.substr(0, headerEnd));
        Request request;
        std::string line;
        std::getline(head, line);
        std::istringstream requestLine(line);
        requestLine >> request.method >> request.target;

        // Read and drop a request body, up to a limit.
        std::size_t contentLength = 0;
        while (std::getline(head, line)) {
            std::string lower = line;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            // The header name matches in any case; 15 is the length of "content-length:", and
            // strtoul skips the spaces after it.
            if (lower.rfind("content-length:", 0) == 0) {
                contentLength = std::strtoul(line.c_str() + 15, nullptr, 10);
            }
        }
        // Body bytes read along with the headers count first. The rest is read and dropped,
        // because closing a socket with unread received data can make the system reset the
        // connection.
        std::size_t bodyHave = received.size() - headerEnd - 4;
        while (bodyHave < contentLength && bodyHave < kMaxRequestBody) {
            Received got = ::recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            bodyHave += static_cast<std::size_t>(got);
        }

        // Only the "token" parameter is recorded, and the last one wins: "?a=1&token=x%20y" gives
        // "x y", and a bare "token" gives hasToken with an empty token.
        std::string path = request.target.substr(0, request.target.find('?'));
        std::size_t query = request.target.find('?');
        if (query != std::string::npos) {
            std::istringstream pairs(request.target.substr(query + 1));
            for (std::string pair; std::getline(pairs, pair, '&');) {
                std::size_t eq = pair.find('=');
                if (pair.substr(0, eq) == "token") {
                    request.hasToken = true;
                    request.token =
                        eq == std::string::npos ? "" : PercentDecode(pair.substr(eq + 1));
                }
            }
        }
        bool replayPath = path.rfind(kReplayPath, 0) == 0;
        // "/dl/replay/abc%20d" gives the id "abc d".
        if (replayPath) request.id = PercentDecode(path.substr(sizeof kReplayPath - 1));

        Mode mode;
        int errorStatus;
        std::size_t announced;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Each request with complete headers is recorded before it is answered, including ones
            // answered 404 or 405. The mode settings are copied here for the whole response.
            requests_.push_back(request);
            mode = mode_;
            errorStatus = errorStatus_;
            announced = announcedLength_;
        }

        std::string body;
        // Checked in order: a non-replay GET gets a static file, any other non-replay request 404,
        // a replay request not using POST 405, then ErrorStatus mode, then an unknown replay 404.
        if (!replayPath && request.method == "GET") {
            SendText(socket, StaticResponse(path));
        } else if (!replayPath) {
            SendText(socket, StatusResponse(404));
        } else if (request.method != "POST") {
            SendText(socket, StatusResponse(405));
        } else if (mode == Mode::ErrorStatus) {
            SendText(socket, StatusResponse(errorStatus));
        } else if (!FindReplay(request.id, &body)) {
            SendText(socket, StatusResponse(404));
        } else {
            bool chunked = mode == Mode::Chunked;
            std::string headers = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
            // An announced length replaces the real size, so the header can disagree with the
            // body. A chunked reply with no announced length has no Content-Length.
            if (announced != 0 || !chunked) {
                headers +=
                    "Content-Length: " + std::to_string(announced != 0 ? announced : body.size()) +
                    "\r\n";
            }
            if (chunked) headers += "Transfer-Encoding: chunked\r\n";
            headers += "Connection: close\r\n\r\n";
            bool held;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // held_ is read once per response; WaitWhileHeld then checks it again.
                held = held_;
            }
            if (mode == Mode::Stall) {
                // Part of the body, then silence with the connection open,
                // until the stub stops.
                std::size_t part = std::min(body.size(), std::max<std::size_t>(1, body.size() / 2));
                if (SendText(socket, headers) && SendBody(socket, body, 0, part, false)) Stall();
            } else {
                // A held response sends size/2 bytes, waits, then sends the rest, so 11 bytes go
                // as 5 and 6. An unheld one sends everything in the second call.
                std::size_t half = held ? body.size() / 2 : 0;
                bool ok = SendText(socket, headers) && SendBody(socket, body, 0, half, chunked) &&
                          (!held || WaitWhileHeld()) &&
                          SendBody(socket, body, half, body.size(), chunked);
                // The closing zero-size chunk goes only after the whole body was sent.
                if (ok && chunked) SendText(socket, "0\r\n\r\n");
            }
        }
    }

    // Holding the lock keeps the openSockets_ change from racing Stop's loop over it; shutting the
    // write side signals the end of the reply before the close.
    std::lock_guard<std::mutex> lock(mutex_);
    ::shutdown(socket, kShutWrite);
    CloseSocket(socket);
    openSockets_.erase(std::remove(openSockets_.begin(), openSockets_.end(), socket),
                       openSockets_.end());
}

}  // namespace standin
