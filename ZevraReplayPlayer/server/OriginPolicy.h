#pragma once
#include <optional>
#include <string>
#include <string_view>

// Which web pages may drive the plugin. Any page the user visits can open a
// WebSocket to localhost; the browser names the page in the Origin header.
namespace server {

struct Origin {
    std::string scheme;  // lower case
    std::string host;    // lower case; IPv6 literals keep their brackets
    std::string port;    // decimal without leading zeros; empty for the scheme's default
    bool operator==(const Origin& other) const {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
};

// "scheme://host[:port]" as a browser sends it. With allowPath, an address
// such as "https://zevra.gg/app" gives the origin of its page. Nothing for
// text that is not an origin (including "null" and user info).
std::optional<Origin> ParseOrigin(std::string_view text, bool allowPath = false);

// http://localhost, http://127.0.0.1 and http://[::1], any port.
bool IsLocalPage(const Origin& origin);

// The web app's own origin, the comma-separated extra origins, and local pages.
bool OriginAllowed(std::string_view origin, std::string_view webAppUrl,
                   std::string_view extraOrigins);

}  // namespace server
