#pragma once
// Volmark format versions and key-stack generations.
//
// A volmark's format version decides its record layouts; every format belongs to one key-stack generation,
// which decides the stored widths of node ids and counters and the key store family that serves it:
//
//   format    0        1..3     4..6     7..11    12 and above
//   keystack  unknown  V1       V2       V3       refused
//
// Valid formats in this build: 3, 4, 6..11 (5 is unreleased and valid only in a test build).

#include <cstdint>
#include <map>
#include <string>

#include "Common/Exception/CommonExceptions.h"

using VolmarkVersion = uint16_t;
using KeyStackVersion = uint16_t;

constexpr VolmarkVersion VolmarkVersionUnknown = 0;
constexpr VolmarkVersion VolmarkV3 = 3;
constexpr VolmarkVersion VolmarkV4 = 4;
constexpr VolmarkVersion VolmarkV6 = 6;
constexpr VolmarkVersion VolmarkV7 = 7;
constexpr VolmarkVersion VolmarkV8 = 8;
constexpr VolmarkVersion VolmarkV9 = 9;
constexpr VolmarkVersion VolmarkV10 = 10;
constexpr VolmarkVersion VolmarkV11 = 11;
constexpr VolmarkVersion VolmarkV12 = 12;
constexpr VolmarkVersion VolmarkVersionMax = VolmarkV11;
constexpr VolmarkVersion VolmarkVersionCurrent = VolmarkV10;

constexpr KeyStackVersion KeyStackVersionUnknown = 0;
constexpr KeyStackVersion KeyStackV1 = 1;
constexpr KeyStackVersion KeyStackV2 = 2;
constexpr KeyStackVersion KeyStackV3 = 3;

VELOR_DECLARE_EXCEPTION(VolmarkVersionException, std::runtime_error);
// A layout feature of an object that this volmark version does not support.
VELOR_DECLARE_EXCEPTION(UnsupportedLayoutFeatureException, VolmarkVersionException);

// "Incompatible keystack version", followed by ". " and the message when there is one.
class KeyStackVersionException : public std::runtime_error
{
public:
    explicit KeyStackVersionException(const std::string& message = {});
};

// The key-stack generation of a format; throws VolmarkVersionException above VolmarkVersionMax.
KeyStackVersion MakeKeyStackVersion(VolmarkVersion version);

// Whether this build accepts the format (test builds also accept unreleased formats).
bool IsVolmarkVersionValid(VolmarkVersion version);

// Reads a format from text: decimal digits with an optional leading "+", fitting 16 bits, and valid.
// Anything else throws InvalidArgumentException "Invalid version: " + text.
VolmarkVersion ParseVolmarkVersion(const std::string& text);

// The "volmarkVersion" setting, or VolmarkVersionCurrent when absent. The number is not checked for
// validity; an unreadable text throws InvalidArgumentException "Invalid argument \"volmarkVersion\"!".
VolmarkVersion GetVolmarkVersion(const std::map<std::string, std::string>& settings);

// The part of a volmark name before its last "." (the whole name when it has none).
std::string ExtractBaseFsName(const std::string& name);
// The part after the last "." (the whole name when it has none).
std::string ExtractDomainName(const std::string& name);
