// RaiseAction<E>: the debug action "Raise<class name>", which raises E with its text, wrapped with its
// origin and the one extra value "RAISED BY DEBUGPOINT!!!".
//
// The debug-point core knows no area's exceptions: each area registers the raising actions of its own
// exception classes when its library is initialised,
//
//   RegisterRaiseAction<KeyStoreCommitException>("KeyStoreCommitException", "Commit failed!");
//
// and the core registers those of Common's classes. The text is the class's own default text, so an
// injected failure reads like a real one; E derives from the class that the code around the debug point
// handles, so it also takes the path a real one would.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "Common/Exception/Exception.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/DebugAction.h"
#include "DevSupport/DebugPointManager.h"

template <class E> class RaiseAction : public DebugAction
{
public:
    RaiseAction(const std::string& className, std::string text)
        : DebugAction("Raise" + className), m_text(std::move(text))
    {
    }
    void DoFire() override { VELOR_THROW(E(m_text), "RAISED BY DEBUGPOINT!!!"); }

private:
    std::string m_text;
};

// Adds "Raise<className>" to the process's debug actions (the first registration of a name stays).
template <class E> void RegisterRaiseAction(const std::string& className, std::string text)
{
    Singleton<DebugPointManager>::Instance().RegisterAction(
        std::make_shared<RaiseAction<E>>(className, std::move(text)));
}
