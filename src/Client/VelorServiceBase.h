#pragma once
// VelorServiceBase: the host-service face of a client daemon: whether the process runs as a system
// service or daemon, and where a service keeps the parameters of its last link. The base persists
// nothing.

#include <string>

#include "Crypto/SecureString.h"

struct LinkToFileSystemParams;

class VelorServiceBase
{
public:
    virtual ~VelorServiceBase() = default;
    virtual bool IsRunningAsService() const = 0;
    virtual bool IsRunningAsDaemon() const = 0;
    virtual bool PersistLinkParams(const LinkToFileSystemParams&, const SecureString&) const { return false; }
    virtual bool RetrieveLinkParams(LinkToFileSystemParams*, SecureString*) const { return false; }
    virtual int GetServiceStatus(const std::string&) const { return 0; }
};
