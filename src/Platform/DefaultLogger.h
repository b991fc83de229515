// The process-wide default logger, reached by the platform layer's free rules.
#pragma once

#include "Common/Logger/Logger.h"

namespace PlatformDetail
{
const Logger& DefaultLogger();
}
