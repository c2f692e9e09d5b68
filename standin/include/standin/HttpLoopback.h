#pragma once
#include <string>

namespace standin {

// The stand-in's HTTP facility only ever talks to this machine. True for a
// URL host (as the transfer library parsed it) that is "localhost", an IPv4
// literal in 127.0.0.0/8 or the IPv6 literal ::1 (with or without brackets).
// Names are not resolved and nothing else is taken: "127.example.com",
// "localhost.", "127.1" and "::ffff:127.0.0.1" are not loopback here.
bool IsLoopbackHost(std::string host);

}  // namespace standin
