// Splitting endpoint texts into address (or host) and port.
//
//   ParseIpPort    "a.b.c.d[:port]" or "[v6][:port]"  -> tcp endpoint (address literal required)
//   ParseHostPort  "host[:port]"                       -> host text and port (no IPv6 literals)
//
// A port text is decimal digits (an optional leading "+") of at most 65535; signs such as "-1" are
// refused. All failures throw std::invalid_argument with one of: "Malformed IPv6 endpoint.",
// "Malformed IPv4 endpoint.", "Invalid port.", "The IP address is malformed.",
// "Malformed endpoint address.".
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <boost/asio/ip/tcp.hpp>

// The empty text gives 0.0.0.0:0.
boost::asio::ip::tcp::endpoint ParseIpPort(const std::string& text, uint16_t defaultPort);

// The empty text gives an empty host with the default port.
std::pair<std::string, uint16_t> ParseHostPort(const std::string& text, uint16_t defaultPort);

// The port of a port text; throws std::invalid_argument "Invalid port." (used by both parsers).
uint16_t ParsePortText(const std::string& text);
