#include "Common/Unicode/UnicodeNormalizer.h"

#include <unicode/utf8.h>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Unicode/UnicodeNormalizerImpl.h"

namespace
{

// ICU would turn ill-formed sequences into U+FFFD; refuse them instead so that no name is altered.
void CheckUtf8(const std::string& text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;)
    {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            VELOR_THROW(InvalidArgumentException("Invalid UTF-8 text"), start);
    }
}

} // namespace

namespace Detail
{

UnicodeNormalizerImpl::UnicodeNormalizerImpl()
{
    UErrorCode status = U_ZERO_ERROR;
    m_nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || m_nfd == nullptr)
        VELOR_THROW(InternalErrorException("Unable to initialize NFD normalizer"), u_errorName(status));
}

bool UnicodeNormalizerImpl::IsNfd(const icu::UnicodeString& text) const
{
    UErrorCode status = U_ZERO_ERROR;
    const UBool normalized = m_nfd->isNormalized(text, status);
    if (U_FAILURE(status))
        VELOR_THROW(InternalErrorException("Cannot detect the unicode normalization form"), u_errorName(status));
    return normalized != 0;
}

icu::UnicodeString UnicodeNormalizerImpl::Normalize(const icu::UnicodeString& text) const
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result = m_nfd->normalize(text, status);
    if (U_FAILURE(status))
        VELOR_THROW(InternalErrorException("Unable to normalize text to NFD"), u_errorName(status));
    return result;
}

} // namespace Detail

UnicodeNormalizer::UnicodeNormalizer() : m_impl(std::make_unique<Detail::UnicodeNormalizerImpl>()) {}

UnicodeNormalizer::~UnicodeNormalizer() = default;

std::string UnicodeNormalizer::ToNfd(const std::string& text) const
{
    CheckUtf8(text);
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    if (m_impl->IsNfd(unicode))
        return text;
    std::string result;
    m_impl->Normalize(unicode).toUTF8String(result);
    return result;
}
