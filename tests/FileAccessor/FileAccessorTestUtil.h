#pragma once

#include <cstdlib>
#include <string>

#include <boost/filesystem.hpp>

#include "Common/Exception/Exception.h"

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir
{
public:
    TempDir() : m_path(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("velor-fa-%%%%-%%%%"))
    {
        boost::filesystem::create_directories(m_path);
    }
    ~TempDir()
    {
        boost::system::error_code ec;
        boost::filesystem::remove_all(m_path, ec);
    }
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    const boost::filesystem::path& Path() const { return m_path; }

private:
    boost::filesystem::path m_path;
};

template <class E> std::string Inner(const E& e)
{
    return GetExceptionInnerWhat(e);
}
