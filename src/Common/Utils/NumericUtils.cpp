#include "Common/Utils/NumericUtils.h"

#include <algorithm>
#include <cmath>

bool DefinitelyGreaterThan(double a, double b, double epsilon)
{
    return (a - b) > std::max(std::fabs(a), std::fabs(b)) * epsilon;
}
