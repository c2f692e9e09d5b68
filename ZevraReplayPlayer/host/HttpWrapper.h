#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "HostApi.h"

struct CurlRequestFormField {
    std::uint64_t kind = 0;
    std::string name;
    std::string value;
};

// A request for the host's HTTP facility.
struct CurlRequest {
    std::string url;
    std::string verb;
    std::map<std::string, std::string> headers;
    std::string body;
    std::vector<CurlRequestFormField> form_data;
    // (total, done, upload total, uploaded), called during the transfer.
    std::function<void(double, double, double, double)> progress_function;
};

class ORVIKMOD_SDK_API HttpWrapper {
public:
    using FileCallback = std::function<void(int responseCode, std::wstring path)>;

    // Returns at once. The response body is written to outPath; the callback
    // runs exactly once, on the host's HTTP thread, with the response code
    // (0 when no response arrived) and outPath.
    static void SendCurlRequest(CurlRequest request, std::wstring outPath, FileCallback callback);
};
