#include "OriginPolicy.h"

#include <algorithm>
#include <cctype>

namespace server {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only spaces and tabs count as blank here.
std::string_view Trim(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool AllOf(std::string_view text, int (*test)(int)) {
    return std::all_of(text.begin(), text.end(),
                       [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

// Unknown schemes have no default, so an explicit port on them is always kept.
std::string DefaultPort(const std::string& scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    return "";
}

}  // namespace

std::optional<Origin> ParseOrigin(std::string_view text, bool allowPath) {
    text = Trim(text);
    std::size_t separator = text.find("://");
    // A separator at position 0, as in "://host", means there is no scheme.
    if (separator == std::string_view::npos || separator == 0) return std::nullopt;
    Origin origin;
    origin.scheme = Lower(text.substr(0, separator));
    // The scheme is not empty here because the separator is past position 0.
    if (!std::isalpha(static_cast<unsigned char>(origin.scheme[0]))) return std::nullopt;
    for (char c : origin.scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }

    std::string_view rest = text.substr(separator + 3);
    std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    // The authority ends at the first '/', '?' or '#'; only with allowPath may anything follow it,
    // and that part is not looked at.
    if (end != std::string_view::npos && !allowPath) return std::nullopt;
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view host;
    std::string_view port;
    // A bracketed IPv6 literal keeps its brackets in the host, and only ":port" may follow the
    // closing bracket.
    if (authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else {
        // Without brackets the first colon splits host from port, so an unbracketed IPv6 address
        // fails: "::1" gives an empty host.
        std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    if (host.empty() || host.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
    origin.host = Lower(host);

    if (!port.empty()) {
        if (!AllOf(port, std::isdigit)) return std::nullopt;
        while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
        // The length test runs first so that stoul never sees a number too large for it.
        if (port.size() > 5 || std::stoul(std::string(port)) > 65535) return std::nullopt;
        origin.port = std::string(port);
        if (origin.port == DefaultPort(origin.scheme)) origin.port.clear();
    }
    return origin;
}

bool IsLocalPage(const Origin& origin) {
    return origin.scheme == "http" &&
           (origin.host == "localhost" || origin.host == "127.0.0.1" || origin.host == "[::1]");
}

bool OriginAllowed(std::string_view originText, std::string_view webAppUrl,
                   std::string_view extraOrigins) {
    std::optional<Origin> origin = ParseOrigin(originText);
    if (!origin) return false;
    if (IsLocalPage(*origin)) return true;
    // An unparsable web app URL matches nothing rather than failing the check.
    if (auto webApp = ParseOrigin(webAppUrl, true); webApp && *webApp == *origin) return true;
    // Each entry is trimmed by ParseOrigin; empty or malformed entries match nothing, so "a,,b"
    // still checks a and b.
    while (!extraOrigins.empty()) {
        std::size_t comma = extraOrigins.find(',');
        std::string_view entry = extraOrigins.substr(0, comma);
        if (auto extra = ParseOrigin(entry, true); extra && *extra == *origin) return true;
        if (comma == std::string_view::npos) break;
        extraOrigins.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace server
