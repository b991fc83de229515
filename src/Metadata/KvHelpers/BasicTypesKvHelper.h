#pragma once
// Values that are one number or one string, such as statistics values:
//
//   codec                  key stacks   u64 value                              string value
//   BasicTypesKvHelper     2 and 3      one u64 element, fixed encoding        one string element, fixed encoding
//   BasicTypesKvHelperV3   1            its 8 bytes, least significant first   its bytes, no terminator
//
// The V3 codec still hands its bytes over as a Tuple; they are no tuple and must not be parsed as one.
// Strings longer than the fixed encoding holds (65535 bytes) are refused with InvalidArgumentException.

#include <memory>
#include <string>

#include "Common/Tuple/Tuple.h"
#include "Common/Volmark/VolmarkVersion.h"

class BasicTypesKvHelperBase
{
public:
    virtual ~BasicTypesKvHelperBase() = default;
    virtual Tuple CreateValue(unsigned long long number) const = 0;
    virtual Tuple CreateValue(const std::string& text) const = 0;
    virtual void ParseValue(const ConstTuple& value, unsigned long long* number) const = 0;
    virtual void ParseValue(const ConstTuple& value, std::string* text) const = 0;

    // BasicTypesKvHelperV3 for KeyStackV1, BasicTypesKvHelper for any other key stack.
    static std::unique_ptr<BasicTypesKvHelperBase> CreateHelper(KeyStackVersion keyStack);
};

class BasicTypesKvHelper : public BasicTypesKvHelperBase
{
public:
    Tuple CreateValue(unsigned long long number) const override;
    Tuple CreateValue(const std::string& text) const override;
    void ParseValue(const ConstTuple& value, unsigned long long* number) const override;
    void ParseValue(const ConstTuple& value, std::string* text) const override;
    static void DoParseValue(const ConstTuple& value, unsigned long long* number);
};

class BasicTypesKvHelperV3 : public BasicTypesKvHelperBase
{
public:
    Tuple CreateValue(unsigned long long number) const override;
    Tuple CreateValue(const std::string& text) const override;
    void ParseValue(const ConstTuple& value, unsigned long long* number) const override;
    void ParseValue(const ConstTuple& value, std::string* text) const override;
    // A value of fewer than 8 bytes throws (a wrapped std::bad_cast); further bytes are ignored.
    static void DoParseValue(const ConstTuple& value, unsigned long long* number);
};
