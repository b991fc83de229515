#include "MetaStore/Common/MetaStoreUpdates.h"

#include <sstream>

#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"
#include "MetaStore/Common/KeyPartition.h"

namespace
{
const char* OperationName(KeyStoreOperation operation)
{
    switch (operation)
    {
    case KeyStoreOperation::Put:
        return "put";
    case KeyStoreOperation::Delete:
        return "delete";
    default:
        return "invalid";
    }
}
} // namespace

MetaStoreUpdate::MetaStoreUpdate(KeyStoreOperation op, BoxedKey&& k, BoxedValue&& v, std::optional<BoxedValue>&& old)
    : operation(op), key(std::move(k)), value(std::move(v)), oldValue(std::move(old))
{
}

MetaStoreUpdate::MetaStoreUpdate(MetaStoreUpdate&& other) noexcept
    : boost::intrusive::set_base_hook<boost::intrusive::optimize_size<true>>(), operation(other.operation),
      key(std::move(other.key)), value(std::move(other.value)), oldValue(std::move(other.oldValue))
{
}

MetaStoreUpdate MetaStoreUpdate::MakePut(BoxedKey&& key, BoxedValue&& value, std::optional<BoxedValue> oldValue)
{
    return MetaStoreUpdate(KeyStoreOperation::Put, std::move(key), std::move(value), std::move(oldValue));
}

MetaStoreUpdate MetaStoreUpdate::MakeDelete(BoxedKey&& key, BoxedValue&& value, std::optional<BoxedValue> oldValue)
{
    return MetaStoreUpdate(KeyStoreOperation::Delete, std::move(key), std::move(value), std::move(oldValue));
}

std::string MetaStoreUpdate::ToString() const
{
    return std::string(OperationName(operation)) + ": " + BoxedKeyValue::ToPrettyString(key, value) + " / " +
           (oldValue ? oldValue->ToPrettyString() : std::string("<missing>"));
}

std::ostream& operator<<(std::ostream& os, const MetaStoreUpdate& update)
{
    return os << update.ToString();
}

MetaStoreUpdates::MetaStoreUpdates(MetaStoreUpdates&& other) noexcept
    : m_range(std::move(other.m_range)), m_origin(other.m_origin)
{
    m_tree.swap(other.m_tree);
}

MetaStoreUpdates& MetaStoreUpdates::operator=(MetaStoreUpdates&& other) noexcept
{
    if (this != &other)
    {
        Clear();
        m_tree.swap(other.m_tree);
        m_range = std::move(other.m_range);
        m_origin = other.m_origin;
    }
    return *this;
}

MetaStoreUpdate* MetaStoreUpdates::Add(MetaStoreUpdate&& update)
{
    Tree::insert_commit_data commit;
    auto [position, fresh] = m_tree.insert_check(update.key, KeyLess(), commit);
    if (fresh)
    {
        auto* node = new MetaStoreUpdate(std::move(update));
        return &*m_tree.insert_commit(*node, commit);
    }
    MetaStoreUpdate& held = *position;
    const Logger& logger = Singleton<Logging>::Instance().GetRootLogger();
    LOG_DEBUG(logger, "Overwriting an existing update ", held, " with ", update);
    held.operation = update.operation;
    held.value = std::move(update.value);
    held.oldValue = std::move(update.oldValue);
    return &held;
}

MetaStoreUpdate* MetaStoreUpdates::AddPut(BoxedKey&& key, BoxedValue&& value, std::optional<BoxedValue> oldValue)
{
    return Add(MetaStoreUpdate::MakePut(std::move(key), std::move(value), std::move(oldValue)));
}

MetaStoreUpdate* MetaStoreUpdates::AddPut(BoxedKeyValue&& pair, std::optional<BoxedValue> oldValue)
{
    return AddPut(std::move(pair.key), std::move(pair.value), std::move(oldValue));
}

MetaStoreUpdate* MetaStoreUpdates::AddDelete(BoxedKeyValue&& pair, std::optional<BoxedValue> oldValue)
{
    return Add(MetaStoreUpdate::MakeDelete(std::move(pair.key), std::move(pair.value), std::move(oldValue)));
}

MetaStoreUpdate* MetaStoreUpdates::AddDelete(BoxedKey&& key, std::optional<BoxedValue> oldValue)
{
    return Add(MetaStoreUpdate::MakeDelete(std::move(key), BoxedValue(), std::move(oldValue)));
}

MetaStoreUpdate* MetaStoreUpdates::Find(const ConstBoxedKey& key)
{
    auto it = m_tree.find(key, KeyLess());
    return it == m_tree.end() ? nullptr : &*it;
}

const MetaStoreUpdate* MetaStoreUpdates::Find(const ConstBoxedKey& key) const
{
    auto it = m_tree.find(key, KeyLess());
    return it == m_tree.end() ? nullptr : &*it;
}

MetaStoreUpdates::iterator MetaStoreUpdates::Erase(iterator position)
{
    return m_tree.erase_and_dispose(position, &MetaStoreUpdates::Dispose);
}

MetaStoreUpdates::iterator MetaStoreUpdates::EraseAndInsertTo(iterator position, MetaStoreUpdates* target)
{
    MetaStoreUpdate& node = *position;
    iterator next = m_tree.erase(position);
    Tree::insert_commit_data commit;
    if (target->m_tree.insert_check(node.key, KeyLess(), commit).second)
        target->m_tree.insert_commit(node, commit);
    else
        Dispose(&node);
    return next;
}

void MetaStoreUpdates::RemoveIf(const std::function<bool(const MetaStoreUpdate&)>& predicate)
{
    for (auto it = m_tree.begin(); it != m_tree.end();)
        it = predicate(*it) ? m_tree.erase_and_dispose(it, &MetaStoreUpdates::Dispose) : std::next(it);
}

void MetaStoreUpdates::Combine(MetaStoreUpdates* other)
{
    if (other == this)
        return;
    for (auto it = other->begin(); it != other->end();)
        it = other->EraseAndInsertTo(it, this);
}

void MetaStoreUpdates::Clear()
{
    m_tree.clear_and_dispose(&MetaStoreUpdates::Dispose);
}

bool MetaStoreUpdates::ContainsAppKey() const
{
    for (const MetaStoreUpdate& update : m_tree)
        if (update.key.GetKeySpace() == KeyPartition::App)
            return true;
    return false;
}

const char* ToString(MetaStoreUpdates::UpdateOrigin origin)
{
    switch (origin)
    {
    case MetaStoreUpdates::Local:
        return "Local";
    case MetaStoreUpdates::RemoteTime:
        return "RemoteTime";
    case MetaStoreUpdates::RemoteData:
        return "RemoteData";
    default:
        return "ConflictResolution";
    }
}

std::ostream& operator<<(std::ostream& os, MetaStoreUpdates::UpdateOrigin origin)
{
    return os << ToString(origin);
}

std::ostream& operator<<(std::ostream& os, const MetaStoreUpdates& updates)
{
    os << "{\n";
    for (const MetaStoreUpdate& update : updates)
        os << update << "\n";
    return os << "}\n";
}
