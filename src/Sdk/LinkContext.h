#pragma once
// VelorNativeSdk::LinkContext: one linked volmark inside the SDK. The C functions reach its remove lock
// directly; everything else of a link goes through the link context.

#include <string>

#include "Sdk/BlockingRemoveLock.h"

namespace VelorNativeSdk
{
class Connect;
class FileSystem;

class LinkContext
{
public:
    struct Status
    {
        std::string user;
        std::string mountPoint;
        bool isAdmin = false;
    };

    virtual ~LinkContext() = default;

    virtual Status GetStatus() const = 0;
    // Waits until no call holds the remove lock, closes the host's files, unlinks and stops the engine.
    virtual void TearDown() = 0;

    const std::string& GetVolmarkId() const { return m_volmarkId; }
    const std::string& GetIdentifier() const { return m_identifier; }
    // The table of the host's open files over the engine; null until the link has succeeded.
    virtual FileSystem* GetFileSystem() = 0;
    // The administrator's object, created on first demand; throws "Connect is not available: user is not
    // an admin" for anyone else, and "Not linked to volmark <id>." once the volmark is unlinked.
    virtual Connect& GetConnect() = 0;
    BlockingRemoveLock& GetRemoveLock() { return m_removeLock; }

protected:
    LinkContext(std::string volmarkId, std::string identifier)
        : m_volmarkId(std::move(volmarkId)), m_identifier(std::move(identifier))
    {
    }

private:
    std::string m_volmarkId;
    std::string m_identifier;
    BlockingRemoveLock m_removeLock;
};
} // namespace VelorNativeSdk
