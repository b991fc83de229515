#include "Actors/Serializers/MessageTypeRegistry.h"

#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"

std::unique_ptr<Message> MessageTypeRegistry::BuildFromTypeId(int16_t typeId) const
{
    auto it = m_builders.find(typeId);
    if (it == m_builders.end())
    {
        LOG_ERROR(Singleton<Logging>::Instance().GetRootLogger(), "TypeID ", typeId, " is not registered.");
        return nullptr;
    }
    return it->second();
}
