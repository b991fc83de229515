#include "ObjectStore/S3/S3Signer.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "Common/Exception/CommonExceptions.h"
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

SecureString S3Signer::DeriveSigningKey(const SecureString& secret, const std::string& date, const std::string& region)
{
    const Hmac hmac(CryptoHash::Sha256());
    SecureString key = ToSecureString("AWS4");
    key += secret;
    SecureString kDate = hmac.Digest(key, date);
    SecureString kRegion = hmac.Digest(kDate, region);
    SecureString kService = hmac.Digest(kRegion, std::string("s3"));
    return hmac.Digest(kService, std::string("aws4_request"));
}

SecureString SigningKeyCache::Get(const SecureString& secret, const std::string& date, const std::string& region)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_key.empty() || m_secret != secret || m_date != date || m_region != region)
    {
        m_key = S3Signer::DeriveSigningKey(secret, date, region);
        m_secret = secret;
        m_date = date;
        m_region = region;
    }
    return m_key;
}

namespace
{
std::string CanonicalQuery(const std::map<std::string, std::string>& query)
{
    std::vector<std::pair<std::string, std::string>> encoded;
    for (const auto& [name, value] : query)
        encoded.emplace_back(S3Signer::UriEncode(name, false), S3Signer::UriEncode(value, false));
    std::sort(encoded.begin(), encoded.end());
    std::string text;
    for (const auto& [name, value] : encoded)
        text += (text.empty() ? "" : "&") + name + "=" + value;
    return text;
}

// hex(HMAC(signing key, string to sign)) of a canonical request.
std::string Signature(const std::string& canonicalRequest, const std::string& amzDate, const std::string& scope,
                      const SecureString& signingKey)
{
    const CryptoHash sha256 = CryptoHash::Sha256();
    const std::string stringToSign = "AWS4-HMAC-SHA256\n" + amzDate + "\n" + scope + "\n" +
                                     Hex(sha256.DigestBytes(canonicalRequest.data(), canonicalRequest.size()));
    return Hex(Hmac(sha256).Digest(signingKey, stringToSign));
}
} // namespace

std::string S3Signer::Sign(SignedRequest& request, const Credentials& credentials, const std::string& region,
                           const std::string& amzDate, SigningKeyCache* cache)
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

    const std::string path = request.path.empty() ? "/" : request.path;
    const std::string canonicalRequest = request.method + "\n" + UriEncode(path, true) + "\n" +
                                         CanonicalQuery(request.query) + "\n" + headerBlock + "\n" + signedHeaders +
                                         "\n" + UNSIGNED_PAYLOAD;

    const std::string date = amzDate.substr(0, 8);
    const std::string scope = date + "/" + region + "/s3/aws4_request";
    const SecureString key = cache ? cache->Get(credentials.secretAccessKey, date, region)
                                   : DeriveSigningKey(credentials.secretAccessKey, date, region);
    return "AWS4-HMAC-SHA256 Credential=" + credentials.accessKeyId + "/" + scope + ", SignedHeaders=" + signedHeaders +
           ", Signature=" + Signature(canonicalRequest, amzDate, scope, key);
}

std::string S3Signer::Presign(const SignedRequest& request, const std::string& scheme, const Credentials& credentials,
                              const std::string& region, const std::string& amzDate, int64_t expiresSeconds)
{
    if (expiresSeconds < 1 || expiresSeconds > MAX_PRESIGN_SECONDS)
        VELOR_THROW(InvalidArgumentException("A presigned URL lives from 1 to 604800 seconds"), expiresSeconds);
    const std::string date = amzDate.substr(0, 8);
    const std::string scope = date + "/" + region + "/s3/aws4_request";
    std::map<std::string, std::string> query = request.query;
    query["X-Amz-Algorithm"] = "AWS4-HMAC-SHA256";
    query["X-Amz-Credential"] = credentials.accessKeyId + "/" + scope;
    query["X-Amz-Date"] = amzDate;
    query["X-Amz-Expires"] = std::to_string(expiresSeconds);
    query["X-Amz-SignedHeaders"] = "host";
    if (!credentials.sessionToken.empty())
        query["X-Amz-Security-Token"] = ToPlainString(credentials.sessionToken);
    const std::string path = UriEncode(request.path.empty() ? "/" : request.path, true);
    const std::string canonicalQuery = CanonicalQuery(query);
    const std::string canonicalRequest = request.method + "\n" + path + "\n" + canonicalQuery +
                                         "\nhost:" + Trim(request.host) + "\n\nhost\n" + UNSIGNED_PAYLOAD;
    const std::string signature =
        Signature(canonicalRequest, amzDate, scope, DeriveSigningKey(credentials.secretAccessKey, date, region));
    return scheme + "://" + request.host + path + "?" + canonicalQuery + "&X-Amz-Signature=" + signature;
}
} // namespace S3
