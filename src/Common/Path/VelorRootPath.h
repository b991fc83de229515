#pragma once
// The per-instance root directory of local state: an absolute base path and the product directory part
// below it. Daemon, client, metadata and cache set-up derive their directories from GetFullPath.
//
// Not thread-safe: set up once at start-up, read afterwards.

#include <string>

#include <Poco/Path.h>

class VelorRootPath
{
public:
    VelorRootPath();

    // Stores `base` as a directory, made absolute against the current directory.
    void SetBasePath(const std::string& base);
    // Appends one directory name to the product directory part.
    void PushVelorDir(const std::string& name);
    Poco::Path GetVelorPath() const { return m_velorPath; }
    // The base path with the product directory part appended.
    Poco::Path GetFullPath() const;

private:
    Poco::Path m_basePath;
    Poco::Path m_velorPath;
};
