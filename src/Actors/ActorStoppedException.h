#pragma once
// What every caller of an actor that is not running receives: queries told to a stopped actor are
// rejected with it, and awaits that resume in a stopped host throw it. Always thrown wrapped
// (VELOR_THROW / MakeExceptionWrapper).

#include <exception>

class ActorStoppedException : public std::exception
{
public:
    const char* what() const noexcept override { return "ActorStoppedException"; }
};
