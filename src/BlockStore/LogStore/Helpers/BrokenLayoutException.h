#pragma once
// BrokenLayoutException: a file's descriptor tree cannot be followed (a descriptor that is missing, empty,
// of the wrong level or outside its parent's slot, or a walk longer than the tree's five levels). Thrown
// wrapped, with details such as "opId=", "blockId=", "logicalId=", "pointer=" or "layoutPath=".

#include "Common/Exception/CommonExceptions.h"

class BrokenLayoutException : public InternalErrorException
{
public:
    static constexpr const char* DEFAULT_TEXT = "Broken descriptor layout chain detected";
    explicit BrokenLayoutException(const std::string& message = DEFAULT_TEXT) : InternalErrorException(message) {}
};
