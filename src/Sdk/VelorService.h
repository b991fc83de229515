#pragma once
// VelorNativeSdk::VelorService: the service object of an SDK link. The host program is neither a
// system service nor a daemon, so the client daemon persists no link credentials and reports itself as
// an application.

#include "Client/VelorServiceBase.h"

namespace VelorNativeSdk
{
class VelorService : public VelorServiceBase
{
public:
    bool IsRunningAsService() const override { return false; }
    bool IsRunningAsDaemon() const override { return false; }
};
} // namespace VelorNativeSdk
