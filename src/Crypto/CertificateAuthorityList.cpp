#include <string>
#include <vector>

#include "Crypto/VerifyParameters.h"

#include "Crypto/BuiltInCa.inc"

std::vector<std::string> SplitCertificateBundle(const std::string& bundle)
{
    static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
    static const std::string kEnd = "-----END CERTIFICATE-----";
    std::vector<std::string> certificates;
    size_t position = 0;
    while ((position = bundle.find(kBegin, position)) != std::string::npos)
    {
        const size_t end = bundle.find(kEnd, position);
        if (end == std::string::npos)
        {
            break;
        }
        certificates.push_back(bundle.substr(position, end + kEnd.size() - position) + "\n");
        position = end + kEnd.size();
    }
    return certificates;
}

const std::vector<std::string>& GetCertificateAuthorityList()
{
    static const std::vector<std::string> list = SplitCertificateBundle(kBuiltInCaBundle);
    return list;
}
