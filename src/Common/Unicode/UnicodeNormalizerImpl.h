#pragma once
// ICU side of UnicodeNormalizer; included only by its implementation and tests.

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace Detail
{

class UnicodeNormalizerImpl
{
public:
    UnicodeNormalizerImpl();

    // Whether `text` is in form D. InternalErrorException "Cannot detect the unicode normalization form"
    // on an ICU error.
    bool IsNfd(const icu::UnicodeString& text) const;
    // InternalErrorException "Unable to normalize text to NFD" on an ICU error.
    icu::UnicodeString Normalize(const icu::UnicodeString& text) const;

private:
    const icu::Normalizer2* m_nfd; // ICU's shared instance, not owned
};

} // namespace Detail
