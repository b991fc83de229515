#pragma once
// The calling thread's last-error text, and the conversion of exceptions into it.
//
// Layout of a text built from an exception (nothing between the parts):
//   [0x01 type-name 0x02] message [" [HTTP " code "]"] [": " first-detail] [0x1F volmark-id]
// The type name is the first match of the exception's dynamic type in a fixed table of classes (a
// subclass listed earlier wins), else the run-time type recorded by the exception wrapper, else absent.
//
// Texts from outside (messages, which may quote a server's answer, argument values, a volmark id) never
// carry a frame byte: each control byte among them becomes "?" (tab, CR and LF a space), and each is cut
// to a bound, at a UTF-8 character boundary, ending in CUT_MARK. So a last error stays a few KiB long, its
// frame bytes are the library's own, and no NUL ends it early.

#include <exception>
#include <string>
#include <string_view>

namespace VelorNativeSdk::Api
{
inline constexpr size_t MAX_ERROR_MESSAGE_BYTES = 4096;
inline constexpr size_t MAX_ERROR_DETAIL_BYTES = 1024;
inline constexpr size_t MAX_ERROR_ID_BYTES = 128;
inline constexpr char CUT_MARK[] = "...[cut]";

// `text` with its control bytes replaced, cut to at most `limit` bytes before the cut mark.
std::string OutsideText(std::string_view text, size_t limit);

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
