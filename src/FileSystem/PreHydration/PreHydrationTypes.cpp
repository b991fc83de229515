#include "FileSystem/PreHydration/PreHydrationTypes.h"

#include "Common/Exception/CommonExceptions.h"

std::string PreHydrationStateToString(PreHydrationState state)
{
    switch (state)
    {
    case PreHydrationState::InProgress:
        return "InProgress";
    case PreHydrationState::Completed:
        return "Completed";
    case PreHydrationState::Failed:
        return "Failed";
    }
    VELOR_THROW(AssertionFailedException("Unknown PreHydrationState: " + std::to_string(static_cast<int>(state))));
}
