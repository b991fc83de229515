#include "Actors/ActorFace.h"

#include "Common/Exception/CommonExceptions.h"

namespace ActorsDetail
{
void ThrowFaceWithoutTarget()
{
    VELOR_THROW(InvalidStateException("The actor face has no target."));
}
} // namespace ActorsDetail
