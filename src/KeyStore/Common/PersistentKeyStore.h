#pragma once
// A KeyStore kept in a directory on disk. Open opens or creates the store there (a second Open of an
// open store fails); Close flushes and lets go of the files. A closed store may be opened again.

#include <memory>

#include <boost/filesystem/path.hpp>

#include "KeyStore/Common/KeyStore.h"
#include "KeyStore/Common/KeyStoreFatalErrorHandler.h"

class PersistentKeyStore : public KeyStore
{
public:
    enum class ResourcePolicy : int
    {
        Reuse = 0,    // keep whatever the directory holds
        Recreate = 1, // delete the store's directory first and start empty
    };

    enum class OpenResult : int
    {
        OpenedExisting = 0, // the data file was there
        CreatedNew = 1,     // a new, empty store was created
    };

    virtual OpenResult Open(const boost::filesystem::path& directory, ResourcePolicy policy) = 0;
    virtual void Close() = 0;
    virtual void SetFatalErrorHandler(const KeyStoreFatalErrorHandler& handler) = 0;
    virtual boost::filesystem::path GetPath() const = 0;
    virtual std::unique_ptr<PersistentKeyStore> CreateReadOnlyClone() const = 0;
};
