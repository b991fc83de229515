#pragma once
// The result of a stored-procedure call made through a store's synchronisation face: the procedure's
// result tuple first.

#include "Common/Tuple/Tuple.h"

struct StageProcResult
{
    Tuple result;
};
