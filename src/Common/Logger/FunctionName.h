// Function names for call sites that name themselves: profiling scopes, function trace points,
// function log lines and debug points pass the compiler's full signature text (__PRETTY_FUNCTION__)
// and keep the result in a function-local static, so the parsing runs once per site.
#pragma once

#include <string>
#include <string_view>

// The qualified name of a function from its full signature text: the text is cut at its first "(",
// and of what remains the part after the last blank is the name (all of it when there is no blank).
// "virtual std::shared_ptr<X> ProxyBase<T>::SendAndAwaitInternal(int)" gives
// "ProxyBase<T>::SendAndAwaitInternal".
std::string GetFunctionNameFromSignature(std::string_view signature);

// What follows the first "::" of a qualified name; the whole name when it has none. A single ":"
// does not count. "FileStore::FileStoreActor::AwaitFetchBlocks" gives "FileStoreActor::AwaitFetchBlocks".
std::string GetShortName(std::string_view name);
