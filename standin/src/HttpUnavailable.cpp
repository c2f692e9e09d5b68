// The HTTP facility where the stand-in has no transfer library (the Windows
// cross build): every request completes at once with code 0, "no response".
#include "host/HttpWrapper.h"
#include "standin/StandinHost.h"

void HttpWrapper::SendCurlRequest(CurlRequest request, std::wstring outPath,
                                  FileCallback callback) {
    if (standin::StandinHost* host = standin::CurrentHost()) {
        host->Event("http: no transfers in this build; " + request.url + " not fetched");
    }
    if (callback) callback(0, std::move(outPath));
}
