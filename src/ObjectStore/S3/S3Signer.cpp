#include "ObjectStore/S3/S3Signer.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "Common/Utils/StringUtils.h"
#include "Crypto/CryptoHash.h"

namespace S3
{
namespace
{
std::string Hex(const SecureString& bytes)
{
    return ToHexString(bytes.data(), bytes.size());
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    // Runs of blanks inside a value count as one.
    std::string out;
    bool blank = false;
    for (size_t i = first; i <= last; ++i)
    {
        const char c = text[i];
        if (c == ' ' || c == '\t')
        {
            if (!blank)
                out.push_back(' ');
            blank = true;
        }
        else
        {
            out.push_back(c);
            blank = false;
        }
    }
    return out;
}
} // namespace

std::string S3Signer::UriEncode(const std::string& text, bool keepSlash)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text)
    {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/'))
            out.push_back(static_cast<char>(c));
        else
        {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::string S3Signer::AmzDateNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

std::string S3Signer::Sign(SignedRequest& request, const Credentials& credentials, const std::string& region,
                           const std::string& amzDate)
{
    request.headers["host"] = request.host;
    request.headers["x-amz-content-sha256"] = UNSIGNED_PAYLOAD;
    request.headers["x-amz-date"] = amzDate;
    if (!credentials.sessionToken.empty())
        request.headers["x-amz-security-token"] = ToPlainString(credentials.sessionToken);

    std::map<std::string, std::string> canonicalHeaders;
    for (const auto& [name, value] : request.headers)
        canonicalHeaders[Lower(name)] = Trim(value);
    std::string headerBlock, signedHeaders;
    for (const auto& [name, value] : canonicalHeaders)
    {
        headerBlock += name + ":" + value + "\n";
        signedHeaders += (signedHeaders.empty() ? "" : ";") + name;
    }

    std::vector<std::pair<std::string, std::string>> query;
    for (const auto& [name, value] : request.query)
        query.emplace_back(UriEncode(name, false), UriEncode(value, false));
    std::sort(query.begin(), query.end());
    std::string canonicalQuery;
    for (const auto& [name, value] : query)
        canonicalQuery += (canonicalQuery.empty() ? "" : "&") + name + "=" + value;

    const std::string path = request.path.empty() ? "/" : request.path;
    const std::string canonicalRequest = request.method + "\n" + UriEncode(path, true) + "\n" + canonicalQuery + "\n" +
                                         headerBlock + "\n" + signedHeaders + "\n" + UNSIGNED_PAYLOAD;

    const std::string date = amzDate.substr(0, 8);
    const std::string scope = date + "/" + region + "/s3/aws4_request";
    const CryptoHash sha256 = CryptoHash::Sha256();
    const std::string stringToSign = "AWS4-HMAC-SHA256\n" + amzDate + "\n" + scope + "\n" +
                                     Hex(sha256.DigestBytes(canonicalRequest.data(), canonicalRequest.size()));

    const Hmac hmac(sha256);
    SecureString key = ToSecureString("AWS4");
    key += credentials.secretAccessKey;
    SecureString kDate = hmac.Digest(key, date);
    SecureString kRegion = hmac.Digest(kDate, region);
    SecureString kService = hmac.Digest(kRegion, std::string("s3"));
    SecureString kSigning = hmac.Digest(kService, std::string("aws4_request"));
    const std::string signature = Hex(hmac.Digest(kSigning, stringToSign));

    return "AWS4-HMAC-SHA256 Credential=" + credentials.accessKeyId + "/" + scope + ", SignedHeaders=" + signedHeaders +
           ", Signature=" + signature;
}
} // namespace S3
