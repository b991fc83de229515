#pragma once
// A link request for a volmark that this daemon has already linked; keeps the volmark's id.

#include <stdexcept>
#include <string>

namespace VelorNativeSdk
{
class AlreadyLinkedError : public std::runtime_error
{
public:
    explicit AlreadyLinkedError(const std::string& volmarkId)
        : std::runtime_error("Already linked to volmark " + volmarkId + ". Call UnlinkVolmark() first."),
          m_volmarkId(volmarkId)
    {
    }
    const std::string& GetVolmarkId() const { return m_volmarkId; }

private:
    std::string m_volmarkId;
};
} // namespace VelorNativeSdk
