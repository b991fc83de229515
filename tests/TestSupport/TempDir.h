#pragma once
// A fresh, empty folder under the system's temporary folder, removed with everything in it when the
// object goes. Names are "<prefix>-<random>", so parallel test processes never share one.

#include <string>

#include <boost/filesystem/path.hpp>

class TempDir
{
public:
    explicit TempDir(const std::string& prefix = "velor-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const boost::filesystem::path& Path() const { return m_path; }
    // The path of `name` inside the folder.
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    boost::filesystem::path m_path;
};
