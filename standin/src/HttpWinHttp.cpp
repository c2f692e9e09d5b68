// The host's HTTP facility on Windows: each request runs with WinHTTP on a
// thread of its own, writes the response body to the given file and reports
// back through the request's callbacks. WinHTTP runs in its asynchronous
// mode, so that a cancel or a silent peer never leaves the thread stuck in a
// read.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/HttpWrapper.h"
#include "standin/HttpLoopback.h"
#include "standin/StandinHost.h"

namespace {

using standin::HttpTransfers;

// Two passes: the first call, given no buffer, returns the length in wide characters, and the
// second fills a string of exactly that size. Empty input returns early, since a zero length makes
// the call fail.
std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// The same two-pass conversion back to UTF-8, used for error texts and for the loopback check on
// the host name.
std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                        nullptr, nullptr);
    return narrow;
}

// An absolute path in the form that is not held to MAX_PATH.
std::wstring ExtendedPath(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\", 0) == 0) return path;
    std::wstring native = path;
    for (wchar_t& c : native) {
        if (c == L'/') c = L'\\';
    }
    // For example "\\srv\share\a.png" becomes "\\?\UNC\srv\share\a.png" and "C:/out/a.png" becomes
    // "\\?\C:\out\a.png"; a relative path only gets its slashes turned.
    if (native.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + native.substr(2);
    if (native.size() >= 3 && native[1] == L':' && native[2] == L'\\') return L"\\\\?\\" + native;
    return native;
}

// What the status callback reports, in order, to the transfer's thread.
struct Event {
    enum class Kind { SendDone, HeadersDone, DataAvailable, ReadDone, Failed, Closing };
    Kind kind;
    DWORD value = 0;  // bytes read, or the error code
};

// Shared by the transfer's thread and WinHTTP's callback threads; lives until
// the request handle has reported that it is closing.
struct Mailbox {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Event> events;
    // Set only by the cancel wake; Next looks at it before any queued event.
    bool cancelled = false;
    // WinHTTP may still write a pending read here until the request handle
    // is closed, so it lives as long as the mailbox.
    std::vector<char> buffer = std::vector<char>(256 * 1024);

    // Notifies after the lock is released, so a woken waiter can take the lock at once.
    void Push(Event event) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event);
        }
        changed.notify_all();
    }
};

// Runs on WinHTTP's threads. Only the request handle carries the mailbox as its context; the
// session and connection report with 0 and are dropped at the next check.
void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* mailbox = reinterpret_cast<Mailbox*>(context);
    if (!mailbox) return;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            mailbox->Push({Event::Kind::SendDone});
            break;
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            mailbox->Push({Event::Kind::HeadersDone});
            break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            // For DataAvailable the byte count comes through info; for ReadDone it comes in
            // length.
            mailbox->Push({Event::Kind::DataAvailable, info ? *static_cast<DWORD*>(info) : 0});
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            mailbox->Push({Event::Kind::ReadDone, length});
            break;
        // The error detail is a WINHTTP_ASYNC_RESULT; without one, the internal error code stands
        // in.
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
            auto* result = static_cast<WINHTTP_ASYNC_RESULT*>(info);
            mailbox->Push(
                {Event::Kind::Failed, result ? result->dwError : ERROR_WINHTTP_INTERNAL_ERROR});
            break;
        }
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            mailbox->Push({Event::Kind::Closing});
            break;
        // Other notifications, such as resolving or connecting, are ignored, so Next sees only the
        // listed kinds.
        default:
            break;
    }
}

// Known codes get a fixed text; any other code is shown by its number.
std::string ErrorText(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT:
            return "Timeout was reached";
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return "Couldn't connect to server";
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return "connection reset";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return "invalid response";
        case ERROR_WINHTTP_OPERATION_CANCELLED:
            return "cancelled";
        default:
            return "WinHTTP error " + std::to_string(code);
    }
}

// Owns one HINTERNET and closes it on destruction or Reset; copying is deleted so a handle is
// never closed twice.
class Handle {
public:
    explicit Handle(HINTERNET handle = nullptr) : handle_(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void Reset(HINTERNET handle) {
        Close();
        handle_ = handle;
    }
    // Clearing the handle makes a second Close, such as the destructor's after an explicit one, do
    // nothing.
    void Close() {
        if (handle_) WinHttpCloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HINTERNET handle_;
};

class File {
public:
    // CREATE_ALWAYS creates the file or truncates an existing one; FILE_SHARE_READ lets others
    // read it while it is written.
    explicit File(const std::wstring& path)
        : handle_(CreateFileW(ExtendedPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    // True only when the whole block went out.
    bool Write(const char* data, DWORD size) {
        DWORD written = 0;
        return WriteFile(handle_, data, size, &written, nullptr) && written == size;
    }
    // A failed close is reported so that Converse can count it as a failed write; a file already
    // closed reports success.
    bool Close() {
        if (handle_ == INVALID_HANDLE_VALUE) return true;
        bool ok = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE handle_;
};

// Holds references to the caller's request, path, cancel and limits, so it must not outlive the
// call that built it. Run deletes or gives up the mailbox, so each object serves one Run.
class Transfer {
public:
    Transfer(CurlRequest& request, const std::wstring& outPath, HttpTransfers::Cancel& cancel,
             const HttpTransfers::Limits& limits)
        : request_(request), outPath_(outPath), cancel_(cancel), limits_(limits) {}

    // The response code, or 0 when the transfer did not complete.
    int Run(std::string* error);

private:
    // The next event, or nothing when the peer stayed silent for the low
    // speed time or the host cancelled.
    bool Next(Event* event, std::string* error);
    // Each asynchronous WinHTTP call is followed by Next, which must return the matching kind of
    // event; any other kind ends the transfer with 0.
    int Converse(HINTERNET request, std::string* error);
    // Closes the request and waits until WinHTTP lets go of the mailbox.
    void CloseRequest();

    CurlRequest& request_;
    const std::wstring& outPath_;
    HttpTransfers::Cancel& cancel_;
    const HttpTransfers::Limits& limits_;
    // Leaked on purpose if WinHTTP never reports the handle closing: a
    // late callback then still finds it.
    Mailbox* mailbox_ = new Mailbox;
    // Kept as a member so CloseRequest can close it and then wait for WinHTTP to report the close.
    Handle request_handle_;
};

bool Transfer::Next(Event* event, std::string* error) {
    std::unique_lock<std::mutex> lock(mailbox_->mutex);
    // The wait restarts for each event, so it bounds each silence, not the whole transfer: with a
    // 30 s low speed time, a read every 20 s never times out. wait_for returns the predicate's
    // last value, so arrived is false only when neither an event nor a cancel came in time.
    const bool arrived = mailbox_->changed.wait_for(lock, limits_.lowSpeedTime, [&] {
        return mailbox_->cancelled || !mailbox_->events.empty();
    });
    // Checked first, so a cancel wins over events already queued.
    if (mailbox_->cancelled) {
        *error = "cancelled";
        return false;
    }
    if (!arrived) {
        *error = ErrorText(ERROR_WINHTTP_TIMEOUT);
        return false;
    }
    *event = mailbox_->events.front();
    mailbox_->events.pop_front();
    // A Failed event ends the transfer like a timeout, with its code turned into the error text.
    if (event->kind == Event::Kind::Failed) {
        *error = ErrorText(event->value);
        return false;
    }
    return true;
}

int Transfer::Converse(HINTERNET request, std::string* error) {
    // The file is created or truncated before sending, even if the request then fails; its
    // destructor closes it on every early return.
    File file(outPath_);
    if (!file.IsOpen()) {
        *error = "cannot write " + Narrow(outPath_);
        return 0;
    }
    std::wstring headers;
    // Each additional header line ends in CRLF; the length passed is the count of wide characters.
    for (const auto& [name, value] : request_.headers)
        headers += Widen(name + ": " + value + "\r\n");
    // The size goes in both as the optional and the total length, so the whole body is sent with
    // this one call.
    void* body = request_.body.empty() ? WINHTTP_NO_REQUEST_DATA : request_.body.data();
    const DWORD bodySize = static_cast<DWORD>(request_.body.size());
    if (!WinHttpSendRequest(request,
                            headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            static_cast<DWORD>(headers.size()), body, bodySize, bodySize,
                            reinterpret_cast<DWORD_PTR>(mailbox_))) {
        *error = ErrorText(GetLastError());
        return 0;
    }
    Event event{};
    if (!Next(&event, error) || event.kind != Event::Kind::SendDone) return 0;
    if (!WinHttpReceiveResponse(request, nullptr)) {
        *error = ErrorText(GetLastError());
        return 0;
    }
    if (!Next(&event, error) || event.kind != Event::Kind::HeadersDone) return 0;

    DWORD status = 0;
    DWORD size = sizeof status;
    // WINHTTP_QUERY_FLAG_NUMBER returns the status as a DWORD instead of text.
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        *error = ErrorText(GetLastError());
        return 0;
    }
    // The total as the server announced it; 0 when it did not.
    wchar_t lengthText[32] = {};
    // The size is in bytes, 64 for 32 wide characters. A missing header or a failed query leaves
    // total at 0, which disables the length check after the loop.
    DWORD lengthSize = sizeof lengthText;
    double total = 0;
    if (WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                            lengthText, &lengthSize, WINHTTP_NO_HEADER_INDEX)) {
        total = static_cast<double>(_wcstoui64(lengthText, nullptr, 10));
    }
    auto& progress = request_.progress_function;
    double done = 0;
    // Reported once with 0 done before the first read; upload figures are always 0.
    if (progress) progress(total, done, 0, 0);

    std::vector<char>& buffer = mailbox_->buffer;
    while (true) {
        // What has arrived, so that progress shows as it comes rather than
        // once a whole buffer is full.
        if (!WinHttpQueryDataAvailable(request, nullptr)) {
            *error = ErrorText(GetLastError());
            return 0;
        }
        if (!Next(&event, error) || event.kind != Event::Kind::DataAvailable) return 0;
        // Zero bytes available means the body has ended.
        if (event.value == 0) break;
        // For example, with 300000 bytes available and a 262144-byte buffer, 262144 are read now
        // and the rest on the next round.
        const DWORD want = std::min<DWORD>(event.value, static_cast<DWORD>(buffer.size()));
        if (!WinHttpReadData(request, buffer.data(), want, nullptr)) {
            *error = ErrorText(GetLastError());
            return 0;
        }
        if (!Next(&event, error) || event.kind != Event::Kind::ReadDone) return 0;
        if (event.value == 0) break;
        if (!file.Write(buffer.data(), event.value)) {
            *error = "cannot write " + Narrow(outPath_);
            return 0;
        }
        done += event.value;
        if (progress) progress(total, done, 0, 0);
    }
    // A body cut short of its announced length is not a response.
    const bool bodyless = status < 200 || status == 204 || status == 304;
    // For example, an announced length of 1000 with 600 received gives 0 and this error; statuses
    // below 200, 204 and 304 are exempt.
    if (!bodyless && total > 0 && done != total) {
        *error = "Transferred a partial file";
        return 0;
    }
    // Checked before the status is returned, so a tail that never reached the disk counts as a
    // failure.
    if (!file.Close()) {
        *error = "cannot write " + Narrow(outPath_);
        return 0;
    }
    return static_cast<int>(status);
}

// After WinHttpCloseHandle the closing notice can arrive later on another thread; this waits up to
// five seconds for a Closing event in the queue.
void Transfer::CloseRequest() {
    if (!request_handle_) return;
    request_handle_.Close();
    std::unique_lock<std::mutex> lock(mailbox_->mutex);
    const bool closed = mailbox_->changed.wait_for(lock, std::chrono::seconds(5), [&] {
        for (const Event& e : mailbox_->events) {
            if (e.kind == Event::Kind::Closing) return true;
        }
        return false;
    });
    lock.unlock();
    // The lock is released before deleting because the mutex itself lives in the mailbox.
    if (closed) delete mailbox_;
    mailbox_ = nullptr;
}

// Each failure before the request handle exists deletes the mailbox directly, since no handle can
// report to it yet.
int Transfer::Run(std::string* error) {
    const std::wstring url = Widen(request_.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // Lengths of -1 make WinHttpCrackUrl point into url instead of copying, so the host and target
    // below are built from pointer and length and rely on url staying alive.
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (url.empty() || !WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) {
        *error = "URL rejected: Malformed input to a URL function";
        delete mailbox_;
        return 0;
    }
    const std::wstring hostName(parts.lpszHostName, parts.dwHostNameLength);
    if (!standin::IsLoopbackHost(Narrow(hostName))) {
        *error = "not a loopback address; the stand-in host fetches nothing from outside";
        delete mailbox_;
        return 0;
    }
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    // Straight to the address checked above: no proxy, no redirect.
    Handle session(WinHttpOpen(L"zevra-standin", WINHTTP_ACCESS_TYPE_NO_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session) {
        *error = ErrorText(GetLastError());
        delete mailbox_;
        return 0;
    }
    const int connectMs = static_cast<int>(limits_.connectTimeout.count());
    // Only the connect step gets a limit; the other timeouts are 0, which WinHTTP takes as no
    // limit, and silence while reading is bounded by Next instead.
    WinHttpSetTimeouts(session.get(), 0, connectMs, 0, 0);
    // Set on the session before the connection and request are opened, so the handles derived from
    // it use the same callback.
    WinHttpSetStatusCallback(session.get(), &OnStatus, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0);
    Handle connection(WinHttpConnect(session.get(), hostName.c_str(), parts.nPort, 0));
    // If connecting fails, the request handle stays empty and the check below reports the last
    // error.
    if (connection) {
        const std::wstring verb = Widen(request_.verb.empty() ? "GET" : request_.verb);
        const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
        request_handle_.Reset(WinHttpOpenRequest(connection.get(), verb.c_str(), target.c_str(),
                                                 nullptr, WINHTTP_NO_REFERER,
                                                 WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    }
    if (!request_handle_) {
        *error = ErrorText(GetLastError());
        delete mailbox_;
        return 0;
    }
    // The context is also set on the handle itself, so notifications outside WinHttpSendRequest,
    // such as the handle closing, carry the mailbox.
    DWORD_PTR value = reinterpret_cast<DWORD_PTR>(mailbox_);
    WinHttpSetOption(request_handle_.get(), WINHTTP_OPTION_CONTEXT_VALUE, &value, sizeof value);
    DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request_handle_.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects,
                     sizeof noRedirects);

    // The wake captures its own copy of the pointer rather than the Transfer.
    Mailbox* mailbox = mailbox_;
    cancel_.SetWake([mailbox] {
        {
            std::lock_guard<std::mutex> lock(mailbox->mutex);
            mailbox->cancelled = true;
        }
        mailbox->changed.notify_all();
    });
    int code = Converse(request_handle_.get(), error);
    // Cleared before CloseRequest may delete the mailbox; SetWake takes the cancel lock, so once
    // it returns no wake can still touch the mailbox.
    cancel_.SetWake(nullptr);
    CloseRequest();
    return code;
}

}  // namespace

// The host's limits are read once, when the request is sent; later changes leave it alone. Without
// a host the transfer runs to its end on the calling thread with a cancel that is never requested.
void HttpWrapper::SendCurlRequest(CurlRequest request, std::wstring outPath,
                                  FileCallback callback) {
    standin::StandinHost* host = standin::CurrentHost();
    const HttpTransfers::Limits limits =
        host ? host->Http().CurrentLimits() : HttpTransfers::Limits{};
    auto transfer = [host, limits, request = std::move(request), outPath = std::move(outPath),
                     callback = std::move(callback)](HttpTransfers::Cancel& cancel) mutable {
        std::string error;
        // A temporary, so the references it keeps to the captured request, path and limits outlive
        // it.
        int code = Transfer(request, outPath, cancel, limits).Run(&error);
        if (host) {
            host->Event("http: " + request.verb + " " + request.url + " -> " +
                        std::to_string(code) + (error.empty() ? "" : " (" + error + ")"));
        }
        // Runs on the transfer's thread after the event is logged; code is 0 whenever the transfer
        // did not complete.
        if (callback) callback(code, outPath);
    };
    if (host) {
        host->Http().Start(std::move(transfer));
    } else {
        HttpTransfers::Cancel never;
        transfer(never);
    }
}
