// The host's HTTP facility: each request runs with libcurl on a thread of its
// own, writes the response body to the given file and reports back through
// the request's callbacks.
#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <utility>

#include "host/HttpWrapper.h"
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
bool IsLoopbackUrl(const std::string& url) {
    CURLU* parsed = curl_url();
    char* host = nullptr;
    bool loopback = false;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        std::string name = host;
        loopback = name == "localhost" || name.rfind("127.", 0) == 0 || name == "[::1]";
    }
    curl_free(host);
    curl_url_cleanup(parsed);
    return loopback;
}

// Performs the request; the response code, or 0 when the transfer did not
// complete (no response, or the body could not be received or written whole).
int Perform(CurlRequest& request, const std::filesystem::path& outPath, std::string* error) {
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
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &ReportProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &request);

    CURLcode result = curl_easy_perform(curl);
    long code = 0;
    if (result == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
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
    auto transfer = [host, request = std::move(request), outPath = std::move(outPath),
                     callback = std::move(callback)]() mutable {
        std::string error;
        int code = Perform(request, std::filesystem::path(outPath), &error);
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
        transfer();
    }
}
