#pragma once
#include <string>

// RFC 3986 percent-encoding: every byte except the unreserved characters
// (letters, digits, '-', '.', '_', '~') as %XX. Safe both as a path segment
// and as a query value.
std::string PercentEncode(const std::string& text);

// base + "/dl/replay/" + id + "?token=" + token, id and token encoded. Slashes
// at the end of base are dropped.
std::string ReplayDownloadUrl(std::string base, const std::string& id, const std::string& token);
