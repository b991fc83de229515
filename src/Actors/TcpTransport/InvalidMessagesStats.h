#pragma once
// The process-wide counters of rejected incoming frames (Singleton<InvalidMessagesStats>::Instance()).
// They start at 0, only grow and are never reset; the transport status view reports them by these names.
//
// Count(counter, text) increments atomically and, for the 1st, 26th, 51st ... rejection of that kind,
// logs at error level on the default logger "Received " + the counter's value after the increment + text:
//   noBody " messages without body", headerTooShort " messages with too short header",
//   invalidMessageType " messages with invalid type", bodyTooLong " too long messages",
//   invalidOptHeader " messages with invalid header", invalidHeaderLength " messages with invalid length".

#include <atomic>
#include <cstdint>

struct InvalidMessagesStats
{
    std::atomic<uint64_t> invalidMessageType{0};
    std::atomic<uint64_t> headerTooShort{0};
    std::atomic<uint64_t> invalidOptHeader{0};
    std::atomic<uint64_t> invalidHeaderLength{0};
    std::atomic<uint64_t> noBody{0};
    std::atomic<uint64_t> bodyTooLong{0};

    static void Count(std::atomic<uint64_t>& counter, const char* text);
};
