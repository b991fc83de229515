#pragma once
// The application-level result of a stored-procedure call: the procedure's result tuple first.

#include "Common/Tuple/Tuple.h"

struct MetaStoreProcResult
{
    Tuple result;
};
