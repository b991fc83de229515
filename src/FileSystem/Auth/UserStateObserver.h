#pragma once
// Auth::UserStateObserver: what the user session tells its observers about the signed-in member. The
// session calls OnUserPrivilegeChanged with the member's new administrator flag, and OnUserDeleted when the
// member was removed from the volmark. An actor interface: the session sends the calls as messages.

namespace Auth
{
class UserStateObserver
{
public:
    virtual ~UserStateObserver() = default;
    virtual void OnUserDeleted() = 0;
    virtual void OnUserPrivilegeChanged(bool isAdministrator) = 0;
};
} // namespace Auth
