#pragma once
// HttpUri: an object URL split into what a request needs: scheme, host, port and the rest (path, query
// and fragment), each kept as the text spelled it. Nothing is decoded or re-encoded, so a pre-encoded
// URL goes out byte for byte and a presigned signature stays valid.
//
//   HttpUri::Parse("https://h.example:8443/a%2Fb?x=1")   scheme "https", host "h.example", port 8443,
//                                                         rest "/a%2Fb?x=1"
//   HostHeader()   "h.example:8443"; the port is left out when it is the scheme's default (80, 443)
//
// Parse refuses (InvalidArgumentException "Invalid URL") a text without "http://" or "https://" (any
// letter case), an empty host, a bad port, or control bytes and blanks anywhere. ParseLocation also takes
// a text without a scheme as plain http (a remote cache location such as "cache.local:8080"). User
// information ("user@") is refused: an object URL carries its credentials in the query, never there.
// Plain value.

#include <cstdint>
#include <string>

#include "ObjectStore/HttpStore/HttpClientConfiguration.h"

struct HttpUri
{
    HttpScheme scheme = HttpScheme::Https;
    // As written; an IPv6 literal keeps its brackets.
    std::string host;
    // 0: not given (the scheme's default applies).
    uint16_t port = 0;
    // From the first "/", "?" or "#" after the authority; "" when there is none.
    std::string rest;

    static HttpUri Parse(const std::string& text);
    static HttpUri ParseLocation(const std::string& text);

    uint16_t EffectivePort() const { return port ? port : DefaultPort(scheme); }
    static uint16_t DefaultPort(HttpScheme scheme) { return scheme == HttpScheme::Https ? 443 : 80; }
    std::string HostHeader() const;
    // The text curl is given: scheme, host, the port when given, and the rest unchanged ("/" when empty).
    std::string ToString() const;
};

// The URI of a complete, already percent-encoded object URL (query string included).
HttpUri CreateUriFromPreEncodedString(const std::string& url);
