/*
 * Builds the replay download address, encoding the id and token so that neither can add path
 * segments or query parameters.
 */
#include "download/ReplayUrl.h"

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string PercentEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (IsUnreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble first, then low: '/' (0x2F) becomes "%2F" and a space becomes "%20".
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string ReplayDownloadUrl(std::string base, const std::string& id, const std::string& token) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/dl/replay/" + PercentEncode(id) + "?token=" + PercentEncode(token);
}
