#pragma once
// Which key encrypts the attribute values of an entry: from format V4 on its backward key
// (AttributeCryptoManager), in V3 its forward key (V4::AttributeCryptoManager). For a file both are one key.
// Both borrow the volmark's crypto context, which outlives them.

#include <memory>

#include "Metadata/FsCryptoContext.h"

class AttributeCryptoManagerBase
{
public:
    virtual ~AttributeCryptoManagerBase() = default;
    virtual SecureString GetAttrCryptoKey(const LinkId& link) const = 0;
};

class AttributeCryptoManager : public AttributeCryptoManagerBase
{
public:
    explicit AttributeCryptoManager(const FsCryptoContextBase* context) : m_context(context) {}
    SecureString GetAttrCryptoKey(const LinkId& link) const override { return m_context->GetBwdCryptoKey(link, {}); }

private:
    const FsCryptoContextBase* m_context;
};

namespace V4
{
class AttributeCryptoManager : public AttributeCryptoManagerBase
{
public:
    explicit AttributeCryptoManager(const FsCryptoContextBase* context) : m_context(context) {}
    SecureString GetAttrCryptoKey(const LinkId& link) const override { return m_context->GetFwdCryptoKey(link); }

private:
    const FsCryptoContextBase* m_context;
};
} // namespace V4

class AttributeCryptoManagerFactory
{
public:
    // V4::AttributeCryptoManager below V4, AttributeCryptoManager from V4 on.
    static std::unique_ptr<AttributeCryptoManagerBase> CreateHelper(const FsCryptoContextBase* context,
                                                                    VolmarkVersion version)
    {
        if (version < VolmarkV4)
            return std::make_unique<V4::AttributeCryptoManager>(context);
        return std::make_unique<AttributeCryptoManager>(context);
    }
};
