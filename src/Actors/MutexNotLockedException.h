#pragma once
// Unlocking a coroutine mutex that is not locked, or releasing a mutex-map key without entry. No text
// of its own; always thrown wrapped.

#include <exception>

class MutexNotLockedException : public std::exception
{
};
