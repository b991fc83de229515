#include "TestSupport/TempDir.h"

#include <stdexcept>

#include <boost/filesystem/operations.hpp>

TempDir::TempDir(const std::string& prefix)
{
    // create_directory reports whether it made the folder: a name another process took is drawn again.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        auto candidate =
            boost::filesystem::temp_directory_path() / boost::filesystem::unique_path(prefix + "-%%%%-%%%%-%%%%");
        if (boost::filesystem::create_directory(candidate))
        {
            m_path = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder for " + prefix);
}

TempDir::~TempDir()
{
    boost::system::error_code ec;
    boost::filesystem::remove_all(m_path, ec);
}
