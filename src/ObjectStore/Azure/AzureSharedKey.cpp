#include "ObjectStore/Azure/AzureSharedKey.h"

#include <algorithm>
#include <vector>

#include "Common/Encoding/Base64.h"
#include "Crypto/CryptoHash.h"
#include "ObjectStore/S3/S3Signer.h"

namespace Azure
{
namespace
{
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Folded white space inside the value counts as one blank; none around it.
std::string Unfold(const std::string& value)
{
    std::string out;
    bool blank = false;
    for (char c : value)
    {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            blank = !out.empty();
        else
        {
            if (blank)
                out.push_back(' ');
            blank = false;
            out.push_back(c);
        }
    }
    return out;
}

std::string Encode(const std::string& value)
{
    return S3::S3Signer::UriEncode(value, false);
}
} // namespace

std::string AzureSharedKey::StringToSign(const SharedKeyRequest& request)
{
    std::map<std::string, std::string> standard;
    std::map<std::string, std::string> msHeaders;
    for (const auto& [name, value] : request.headers)
    {
        const std::string lower = Lower(name);
        if (lower.rfind("x-ms-", 0) == 0)
            msHeaders[lower] = Unfold(value);
        else
            standard[lower] = value;
    }
    auto header = [&](const char* name)
    {
        auto found = standard.find(name);
        return found == standard.end() ? std::string() : found->second;
    };
    std::string contentLength = header("content-length");
    if (contentLength == "0")
        contentLength.clear();

    std::string text = request.method + "\n";
    text += header("content-encoding") + "\n";
    text += header("content-language") + "\n";
    text += contentLength + "\n";
    text += header("content-md5") + "\n";
    text += header("content-type") + "\n";
    text += header("date") + "\n";
    text += header("if-modified-since") + "\n";
    text += header("if-match") + "\n";
    text += header("if-none-match") + "\n";
    text += header("if-unmodified-since") + "\n";
    text += header("range") + "\n";
    for (const auto& [name, value] : msHeaders)
        text += name + ":" + value + "\n";
    text += "/" + request.account + request.path;
    std::map<std::string, std::string> query;
    for (const auto& [name, value] : request.query)
        query[Lower(name)] = value;
    for (const auto& [name, value] : query)
        text += "\n" + name + ":" + value;
    return text;
}

std::string AzureSharedKey::Signature(const SecureString& key, const std::string& text)
{
    const SecureString mac = Hmac(CryptoHash::Sha256()).DigestBytes(key.data(), key.size(), text.data(), text.size());
    return ToBase64SingleLine(std::string_view(mac.data(), mac.size()));
}

std::string AzureSharedKey::Authorization(const SharedKeyRequest& request, const SecureString& key)
{
    return "SharedKey " + request.account + ":" + Signature(key, StringToSign(request));
}

std::string AzureSharedKey::AccountSasStringToSign(const std::string& account, const AccountSasPolicy& policy)
{
    return account + "\n" + policy.permissions + "\n" + policy.services + "\n" + policy.resourceTypes + "\n" +
           policy.start + "\n" + policy.expiry + "\n" + policy.ip + "\n" + policy.protocols + "\n" + policy.version +
           "\n" + policy.encryptionScope + "\n";
}

std::string AzureSharedKey::AccountSas(const std::string& account, const SecureString& key,
                                       const AccountSasPolicy& policy)
{
    const std::string signature = Signature(key, AccountSasStringToSign(account, policy));
    std::string token = "sv=" + Encode(policy.version) + "&ss=" + Encode(policy.services) +
                        "&srt=" + Encode(policy.resourceTypes) + "&sp=" + Encode(policy.permissions);
    if (!policy.start.empty())
        token += "&st=" + Encode(policy.start);
    token += "&se=" + Encode(policy.expiry);
    if (!policy.ip.empty())
        token += "&sip=" + Encode(policy.ip);
    token += "&spr=" + Encode(policy.protocols);
    if (!policy.encryptionScope.empty())
        token += "&ses=" + Encode(policy.encryptionScope);
    return token + "&sig=" + Encode(signature);
}

std::string AzureSharedKey::Rfc1123(std::time_t when)
{
    std::tm utc{};
    gmtime_r(&when, &utc);
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                  months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string AzureSharedKey::Iso8601(std::time_t when)
{
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}
} // namespace Azure
