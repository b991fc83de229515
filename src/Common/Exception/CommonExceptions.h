#pragma once
// The general-purpose exception classes shared by every area. Always thrown through VELOR_THROW
// (MakeExceptionWrapper); a class with a default text can also be built without arguments.

#include <stdexcept>
#include <string>

#include "Common/Exception/Exception.h"

#define VELOR_DECLARE_EXCEPTION(Name, Base)                                                                            \
    class Name : public Base                                                                                           \
    {                                                                                                                  \
    public:                                                                                                            \
        explicit Name(const std::string& message) : Base(message) {}                                                   \
    }

#define VELOR_DECLARE_EXCEPTION_WITH_DEFAULT(Name, Base, DefaultText)                                                  \
    class Name : public Base                                                                                           \
    {                                                                                                                  \
    public:                                                                                                            \
        Name() : Base(DefaultText) {}                                                                                  \
        explicit Name(const std::string& message) : Base(message) {}                                                   \
    }

VELOR_DECLARE_EXCEPTION_WITH_DEFAULT(InvalidArgumentException, std::runtime_error, "Invalid argument");
VELOR_DECLARE_EXCEPTION(InvalidStateException, std::runtime_error);
VELOR_DECLARE_EXCEPTION_WITH_DEFAULT(AssertionFailedException, std::runtime_error, "Assertion failed.");
VELOR_DECLARE_EXCEPTION_WITH_DEFAULT(KeyValueParseException, AssertionFailedException,
                                     "Error parsing expected key or value structure.");
VELOR_DECLARE_EXCEPTION(NotImplementedException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(InternalErrorException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(InvalidKeyException, std::runtime_error);
VELOR_DECLARE_EXCEPTION_WITH_DEFAULT(InitException, std::runtime_error, "Initialization error.");
VELOR_DECLARE_EXCEPTION_WITH_DEFAULT(IoException, std::runtime_error, "I/O error.");
VELOR_DECLARE_EXCEPTION(OperationCancelledException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(InvalidConfigException, std::runtime_error);
// A needed key or right is missing (for example no key decrypts an object).
VELOR_DECLARE_EXCEPTION(AuthorizationException, std::runtime_error);
// A full disk (ENOSPC), whichever layer met it.
VELOR_DECLARE_EXCEPTION(NotEnoughDiskSpaceException, std::runtime_error);

// Throws AssertionFailedException (with the failed expression as extra value) when `condition` is false.
#define VELOR_ASSERT(condition)                                                                                        \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(condition))                                                                                              \
            VELOR_THROW(AssertionFailedException(), #condition);                                                       \
    } while (0)
