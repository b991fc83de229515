#pragma once
// The calling thread's last-error text, and the conversion of exceptions into it.
//
// Layout of a text built from an exception (nothing between the parts):
//   [0x01 type-name 0x02] message [" [HTTP " code "]"] [": " first-detail] [0x1F volmark-id]
// The type name is the first match of the exception's dynamic type in a fixed table of classes (a
// subclass listed earlier wins), else the run-time type recorded by the exception wrapper, else absent.

#include <exception>
#include <string>

namespace VelorNativeSdk::Api
{
// Replaces the thread's last error; a null message stores "Unknown error".
void SetError(const char* message);
void SetError(const std::string& message);
// Replaces the thread's last error with the text built from `e`.
void SetErrorFromException(const std::exception& e);
// The text SetErrorFromException stores for `e`.
std::string BuildErrorText(const std::exception& e);
const std::string& GetLastError();

// Runs `body` inside the catch-all of an exported function: a Poco exception stores its display text,
// a standard exception its built text, anything else "Unknown C++ exception". Returns whether `body`
// completed without an exception.
template <class Body> bool RunGuarded(Body&& body);

void StoreCurrentException();
} // namespace VelorNativeSdk::Api

template <class Body> bool VelorNativeSdk::Api::RunGuarded(Body&& body)
{
    try
    {
        body();
        return true;
    }
    catch (...)
    {
        StoreCurrentException();
        return false;
    }
}
