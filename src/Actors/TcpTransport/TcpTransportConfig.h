#pragma once
// The settings the transport passes to each of its connections, shared read-only (std::shared_ptr).
//   connectTimeout      10 s: covers the TCP connect, the HTTP tunnel and the TLS client handshake
//   inactivityTimeout   30 min: a connection that receives no frame header for this long is dropped
//   compressionEnabled  not read by connections; the compression report's "enabled" without a compressor
// A timer takes each time-out as a signed 32-bit count of milliseconds.

#include <chrono>

struct TcpTransportConfig
{
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds inactivityTimeout{1800000};
    bool compressionEnabled = false;
};
