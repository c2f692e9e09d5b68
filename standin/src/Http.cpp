// The host's HTTP facility: each request runs with libcurl on a thread of its
// own, writes the response body to the given file and reports back through
// the request's callbacks.
#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <utility>

#include "host/HttpWrapper.h"
#include "standin/HttpLoopback.h"
#include "standin/StandinHost.h"

namespace {

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

int ReportProgress(void* request, curl_off_t downTotal, curl_off_t downDone, curl_off_t upTotal,
                   curl_off_t upDone) {
    auto& progress = static_cast<CurlRequest*>(request)->progress_function;
    if (progress) {
        progress(static_cast<double>(downTotal), static_cast<double>(downDone),
                 static_cast<double>(upTotal), static_cast<double>(upDone));
    }
    return 0;
}

// This stand-in only ever talks to this machine: tests, benchmarks and the
// demo serve everything from loopback, and nothing here may reach further.
// The host is the one libcurl itself reads from the URL.
bool IsLoopbackUrl(const std::string& url) {
    CURLU* parsed = curl_url();
    char* host = nullptr;
    bool loopback = false;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        loopback = standin::IsLoopbackHost(host);
    }
    curl_free(host);
    curl_url_cleanup(parsed);
    return loopback;
}

// Runs the transfer until it ends or the host cancels it; the result of the
// transfer, or CURLE_ABORTED_BY_CALLBACK for a cancel.
CURLcode Run(CURL* curl, standin::HttpTransfers::Cancel& cancel) {
    CURLM* multi = curl_multi_init();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, curl);
    // A cancel interrupts the wait for the network at once.
    cancel.SetWake([multi] { curl_multi_wakeup(multi); });
    CURLcode result = CURLE_OK;
    bool finished = false;
    while (!finished) {
        if (cancel.Requested()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                finished = true;
            }
        }
        if (!finished && curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    cancel.SetWake(nullptr);
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return result;
}

// Performs the request; the response code, or 0 when the transfer did not
// complete (no response, a time limit passed, the host cancelled it, or the
// body could not be received or written whole).
int Perform(CurlRequest& request, const std::filesystem::path& outPath,
            standin::HttpTransfers::Cancel& cancel, const standin::HttpTransfers::Limits& limits,
            std::string* error) {
    if (!IsLoopbackUrl(request.url)) {
        *error = "not a loopback address; the stand-in host fetches nothing from outside";
        return 0;
    }
    std::FILE* file = std::fopen(outPath.c_str(), "wb");
    if (!file) {
        *error = "cannot write " + outPath.string();
        return 0;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        std::fclose(file);
        *error = "cannot start a transfer";
        return 0;
    }
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    if (request.verb == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
    } else if (!request.verb.empty() && request.verb != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
    }
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Straight to the address checked above: no proxy, no redirect, no other
    // scheme.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &ReportProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &request);

    CURLcode result = Run(curl, cancel);
    long code = 0;
    if (result == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    } else if (result == CURLE_ABORTED_BY_CALLBACK) {
        *error = "cancelled";
    } else {
        *error = curl_easy_strerror(result);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (std::fclose(file) != 0 && code != 0) {
        *error = "cannot write " + outPath.string();
        code = 0;
    }
    return static_cast<int>(code);
}

}  // namespace

void HttpWrapper::SendCurlRequest(CurlRequest request, std::wstring outPath,
                                  FileCallback callback) {
    InitCurlOnce();
    standin::StandinHost* host = standin::CurrentHost();
    const standin::HttpTransfers::Limits limits =
        host ? host->Http().CurrentLimits() : standin::HttpTransfers::Limits{};
    auto transfer = [host, limits, request = std::move(request), outPath = std::move(outPath),
                     callback =
                         std::move(callback)](standin::HttpTransfers::Cancel& cancel) mutable {
        std::string error;
        int code = Perform(request, std::filesystem::path(outPath), cancel, limits, &error);
        if (host) {
            host->Event("http: " + request.verb + " " + request.url + " -> " +
                        std::to_string(code) + (error.empty() ? "" : " (" + error + ")"));
        }
        if (host) host->Http().WaitWhileCompletionsHeld();
        if (callback) callback(code, outPath);
    };
    if (host) {
        host->Http().Start(std::move(transfer));
    } else {
        standin::HttpTransfers::Cancel never;
        transfer(never);
    }
}
