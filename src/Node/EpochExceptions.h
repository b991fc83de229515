#pragma once
// Errors of the epoch chain between a node and the hub.
//
// ReportEpochException keeps the failure's code; its text is the given text, a blank when that text is not
// empty, then "Error code: " and the code in decimal. Callers that handle epoch failures catch this type.
// ReportEpochExtendedException, the epoch proxy's refusal of an error result, also keeps the node id and
// puts "NodeId: " and the id before the code: "NodeId: 7 Error code: 2".

#include <cstdint>
#include <stdexcept>
#include <string>

class ReportEpochException : public std::runtime_error
{
public:
    ReportEpochException(uint64_t errorCode, const std::string& text)
        : std::runtime_error(text + (text.empty() ? "" : " ") + "Error code: " + std::to_string(errorCode)),
          m_errorCode(errorCode)
    {
    }

    uint64_t GetErrorCode() const { return m_errorCode; }

private:
    uint64_t m_errorCode;
};

class ReportEpochExtendedException : public ReportEpochException
{
public:
    ReportEpochExtendedException(uint32_t nodeId, uint64_t errorCode, const std::string& text)
        : ReportEpochException(errorCode, text + (text.empty() ? "" : " ") + "NodeId: " + std::to_string(nodeId)),
          m_nodeId(nodeId)
    {
    }

    uint32_t GetNodeId() const { return m_nodeId; }

private:
    uint32_t m_nodeId;
};
