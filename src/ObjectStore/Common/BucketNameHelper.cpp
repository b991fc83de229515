#include "ObjectStore/Common/BucketNameHelper.h"

#include "Common/Encoding/Utf8.h"
#include "Common/Exception/CommonExceptions.h"

std::string BucketNameHelper::FormatStringAsBucketName(std::string text)
{
    if (text.empty())
        return text;
    const std::string lower = ToLower(text);
    std::string result;
    result.reserve(lower.size());
    for (const char c : lower)
    {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (letterOrDigit)
            result.push_back(c);
        else if (!result.empty() && result.back() != '-')
            result.push_back('-');
    }
    if (!result.empty() && result.back() == '-')
        result.pop_back();
    return result;
}

std::string BucketNameHelper::ConstructBucketName(std::string prefix, std::string volmarkId)
{
    std::string id = FormatStringAsBucketName(std::move(volmarkId));
    if (id.size() >= 64)
        VELOR_THROW(InvalidArgumentException("Volmark id is too long to for a bucket name"), id.size());
    if (id.size() >= 62)
        return id;
    prefix = FormatStringAsBucketName(std::move(prefix));
    if (prefix.empty())
    {
        if (id.size() < 3)
            VELOR_THROW(InvalidArgumentException("Not enough information to create bucket name"), id);
        return id;
    }
    if (prefix.size() + id.size() >= 64)
        prefix.resize(63 - id.size());
    if (!prefix.empty() && !id.empty())
    {
        if (prefix.size() + id.size() == 63)
            prefix.back() = '-';
        else
            prefix.push_back('-');
    }
    if (prefix.size() + id.size() >= 64)
        VELOR_THROW(AssertionFailedException("Constructed invalid bucket name"), prefix, id);
    std::string name = prefix + id;
    if (name.size() <= 2)
        VELOR_THROW(InvalidArgumentException("Not enough information to create bucket name"), name);
    return name;
}
