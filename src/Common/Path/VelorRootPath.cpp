#include "Common/Path/VelorRootPath.h"

VelorRootPath::VelorRootPath() : m_basePath(true), m_velorPath(false) {}

void VelorRootPath::SetBasePath(const std::string& base)
{
    Poco::Path path(base);
    path.makeDirectory();
    m_basePath = path.makeAbsolute();
}

void VelorRootPath::PushVelorDir(const std::string& name)
{
    m_velorPath.pushDirectory(name);
}

Poco::Path VelorRootPath::GetFullPath() const
{
    Poco::Path full(m_basePath);
    full.append(m_velorPath);
    return full;
}
