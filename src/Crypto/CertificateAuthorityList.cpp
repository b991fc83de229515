#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Exception/CommonExceptions.h"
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

namespace
{

const std::vector<std::string>& BuiltInList()
{
    static const std::vector<std::string> list = SplitCertificateBundle(kBuiltInCaBundle);
    return list;
}

std::mutex g_hubListMutex;
std::optional<std::vector<std::string>> g_hubList;

} // namespace

std::vector<std::string> GetCertificateAuthorityList()
{
    std::lock_guard<std::mutex> lock(g_hubListMutex);
    return g_hubList ? *g_hubList : BuiltInList();
}

void LoadHubCertificateAuthorityBundle(const std::string& path)
{
    std::error_code error;
    std::ifstream file;
    if (std::filesystem::is_regular_file(path, error))
        file.open(path, std::ios::binary);
    std::ostringstream text;
    if (file)
        text << file.rdbuf();
    if (!file.is_open() || file.bad())
        VELOR_THROW(InvalidConfigException("Cannot read the hub CA bundle " + path + "."));
    std::vector<std::string> certificates = SplitCertificateBundle(text.str());
    if (certificates.empty())
        VELOR_THROW(InvalidConfigException("The hub CA bundle " + path + " holds no certificate."));
    std::lock_guard<std::mutex> lock(g_hubListMutex);
    g_hubList = std::move(certificates);
}

void ResetHubCertificateAuthorityList()
{
    std::lock_guard<std::mutex> lock(g_hubListMutex);
    g_hubList.reset();
}
