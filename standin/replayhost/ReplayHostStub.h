#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standin {

// A small stand-in for the replay-hosting service's download endpoint, on
// 127.0.0.1: `POST /dl/replay/<id>?token=...` answers with the stored replay,
// 404 for ids it does not know. One thread per connection, one request per
// connection. Builds on Linux and, with Winsock, on Windows.
class ReplayHostStub {
public:
    enum class Mode {
        Normal,       // 200 with the length announced
        Slow,         // 200, the body in small pieces with a pause between
        Chunked,      // 200 without a total size (chunked transfer coding)
        ErrorStatus,  // the error status for every request
        Stall,        // 200 with the length announced, half the body, then nothing
    };

    struct Request {
        std::string method;
        std::string target;  // as sent
        std::string id;      // decoded path segment after /dl/replay/
        std::string token;   // decoded value of the token query key
        bool hasToken = false;
    };

    // Port 0 picks a free one.
    explicit ReplayHostStub(std::uint16_t port = 0);
    ~ReplayHostStub();
    ReplayHostStub(const ReplayHostStub&) = delete;
    ReplayHostStub& operator=(const ReplayHostStub&) = delete;

    std::uint16_t Port() const { return port_; }
    // "http://127.0.0.1:PORT"
    std::string BaseUrl() const;

    void AddReplay(const std::string& id, std::string bytes);
    // Ids not added are looked up as FOLDER/<id>.replay.
    void ServeFolder(std::filesystem::path folder);
    // GET requests for other paths are answered with the files of this folder
    // ("/" is index.html), for the companion test page.
    void ServeStatic(std::filesystem::path folder);
    void SetMode(Mode mode);
    void SetErrorStatus(int status);
    // A Content-Length header with this value instead of the body's size (a
    // larger one makes a body cut short); in the chunked mode it is sent
    // beside the chunked coding. 0: the truth.
    void SetAnnouncedLength(std::size_t length);
    void SetSlowPace(std::size_t pieceBytes, std::chrono::milliseconds pause);
    // While held, each 200 response stops after its headers and the first
    // half of its body, until released.
    void HoldResponses();
    void ReleaseResponses();
    // Lets one held response (whichever waits) go on; later ones stay held.
    void ReleaseOneResponse();

    std::vector<Request> Requests() const;
    std::size_t RequestCount() const;
    // Responses currently stopped by HoldResponses or by the stall mode.
    std::size_t HeldCount() const;

    // Closes the listener and every connection, and joins the threads.
    void Stop();

private:
    // A socket: a descriptor, or Winsock's handle.
#ifdef _WIN32
    using Socket = std::uintptr_t;
#else
    using Socket = int;
#endif

    void AcceptLoop();
    void Serve(Socket socket);
    bool FindReplay(const std::string& id, std::string* bytes) const;
    // The response for a GET of a static file (404 when there is none).
    std::string StaticResponse(const std::string& path) const;
    bool SendBody(Socket socket, const std::string& body, std::size_t from, std::size_t to,
                  bool chunked);
    bool WaitWhileHeld();
    // Waits until the stub stops.
    void Stall();

    Socket listener_;
    std::uint16_t port_ = 0;
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    bool held_ = false;
    std::size_t heldCount_ = 0;
    std::size_t releaseTokens_ = 0;
    Mode mode_ = Mode::Normal;
    int errorStatus_ = 500;
    std::size_t announcedLength_ = 0;
    std::size_t slowPiece_ = 4096;
    std::chrono::milliseconds slowPause_{5};
    std::map<std::string, std::shared_ptr<const std::string>> replays_;
    std::filesystem::path folder_;
    std::filesystem::path staticFolder_;
    std::vector<Request> requests_;
    std::list<std::thread> connections_;
    std::vector<Socket> openSockets_;
};

}  // namespace standin
