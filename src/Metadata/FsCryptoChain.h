#pragma once
// FsCryptoChain: derives the keys of an entry from the keys of the user's shares by walking path records.
// FsCryptoChainCache (formats above V4) and V4::FsCryptoChainCache implement it; FsCryptoChainFactory picks
// one by format.

#include <memory>
#include <vector>

#include "Common/FileId/LinkId.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "Crypto/SecureString.h"
#include "Metadata/RawFileSystemManager.h"
#include "Metadata/ShareAccess.h"

class AESCryptoBase;

class FsCryptoChain
{
public:
    virtual ~FsCryptoChain() = default;
    virtual void ResetShares(const std::vector<ShareAccess>& shares) = 0;
    virtual SecureString GetFwdCryptoKey(const LinkId& link) const = 0;
    virtual SecureString GetBwdCryptoKey(const LinkId& link, const FsEntryHints& hints) const = 0;
    virtual ShareAccess::Access GetAccessData(const LinkId& link) const = 0;
    virtual void SetRawFileSystemManager(const RawFileSystemManagerBase* manager) = 0;
};

class FsCryptoChainFactory
{
public:
    // V4::FsCryptoChainCache (one key per entry) up to format V4, FsCryptoChainCache above.
    static std::unique_ptr<FsCryptoChain> CreateCryptoChainCache(VolmarkVersion version,
                                                                 const std::vector<ShareAccess>& shares,
                                                                 const RawFileSystemManagerBase* manager,
                                                                 const AESCryptoBase* aes, unsigned cacheSize);
};
