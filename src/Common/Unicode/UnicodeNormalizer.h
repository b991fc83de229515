#pragma once
// Conversion of UTF-8 names to Unicode normalisation form D (canonical decomposition), as the file
// system facade applies it to paths and link names.
//
// Text already in form D comes back unchanged, byte for byte. Text that is not valid UTF-8 is refused
// with InvalidArgumentException rather than silently altered.
//
// Holds only ICU's shared normaliser; safe to use from several threads at once.

#include <memory>
#include <string>

namespace Detail
{
class UnicodeNormalizerImpl;
}

class UnicodeNormalizer
{
public:
    // InternalErrorException "Unable to initialize NFD normalizer" when ICU has none.
    UnicodeNormalizer();
    ~UnicodeNormalizer();
    UnicodeNormalizer(const UnicodeNormalizer&) = delete;
    UnicodeNormalizer& operator=(const UnicodeNormalizer&) = delete;

    std::string ToNfd(const std::string& text) const;

private:
    std::unique_ptr<Detail::UnicodeNormalizerImpl> m_impl;
};
