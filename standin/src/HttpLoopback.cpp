#include "standin/HttpLoopback.h"

#include <cstdint>
#include <vector>

namespace standin {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// Four decimal parts of 0 to 255, without leading zeros (which some readers
// take as octal); true when it is one and the first part is 127.
bool IsLoopbackIpv4(const std::string& text) {
    std::vector<std::string> parts = Split(text, '.');
    if (parts.size() != 4) return false;
    int first = -1;
    for (const std::string& part : parts) {
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
        int value = 0;
        for (char c : part) {
            if (!IsDigit(c)) return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return false;
        if (first < 0) first = value;
    }
    return first == 127;
}

// Groups of one to four hex digits; false on anything else.
bool ReadGroups(const std::string& text, std::vector<std::uint16_t>* groups) {
    if (text.empty()) return true;
    for (const std::string& group : Split(text, ':')) {
        if (group.empty() || group.size() > 4) return false;
        unsigned value = 0;
        for (char c : group) {
            int digit = HexValue(c);
            if (digit < 0) return false;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        groups->push_back(static_cast<std::uint16_t>(value));
    }
    return true;
}

// The eight groups of an IPv6 literal, "::" standing for a run of zeros;
// true when it is ::1. No zone and no embedded IPv4 form.
bool IsLoopbackIpv6(const std::string& text) {
    std::vector<std::uint16_t> head;
    std::vector<std::uint16_t> tail;
    const std::size_t gap = text.find("::");
    if (gap == std::string::npos) {
        if (!ReadGroups(text, &head) || head.size() != 8) return false;
    } else {
        if (text.find("::", gap + 1) != std::string::npos) return false;
        if (!ReadGroups(text.substr(0, gap), &head) || !ReadGroups(text.substr(gap + 2), &tail) ||
            head.size() + tail.size() > 7) {
            return false;
        }
        head.resize(8 - tail.size(), 0);
        head.insert(head.end(), tail.begin(), tail.end());
    }
    for (std::size_t i = 0; i < 7; ++i) {
        if (head[i] != 0) return false;
    }
    return head[7] == 1;
}

}  // namespace

bool IsLoopbackHost(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return IsLoopbackIpv6(host.substr(1, host.size() - 2));
    }
    std::string lower;
    for (char c : host) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower == "localhost") return true;
    if (host.find(':') != std::string::npos) return IsLoopbackIpv6(host);
    return IsLoopbackIpv4(host);
}

}  // namespace standin
