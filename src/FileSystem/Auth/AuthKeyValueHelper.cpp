#include "FileSystem/Auth/AuthKeyValueHelper.h"

#include "Common/Time/TimeFormat.h"

namespace Auth
{
Tuple AuthKeyValueHelper::CreateTelemetryRecordValue(std::string actor, const ConstTuple& data)
{
    return Tuple::Combine(Tuple::Make(actor, PrintCurrentTime(TimeLocation::Utc)), data);
}
} // namespace Auth
