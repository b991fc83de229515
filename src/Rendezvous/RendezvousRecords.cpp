#include "Rendezvous/RendezvousRecords.h"

#include <algorithm>

#include "Rendezvous/RendezvousService/RendezvousMessages.pb.h"

void WriteRegistration(const std::string& volmarkName, const RegistrationInfo& registration, RendezvousRegisterMsg* out)
{
    out->set_name(volmarkName);
    const NodeInfo& node = registration.nodeInfo;
    NodeMsg* nodeMsg = out->mutable_nodeinfo();
    nodeMsg->set_nodeuuid(std::string(reinterpret_cast<const char*>(node.nodeUuid.data), node.nodeUuid.size()));
    nodeMsg->set_nodeindex(node.nodeIndex.value);
    nodeMsg->set_hostname(node.hostName);
    nodeMsg->set_versionmajor(node.version.major);
    nodeMsg->set_versionminor(node.version.minor);
    for (const std::string& endpoint : node.dataEndpoints)
        nodeMsg->add_dataendpoints(endpoint);
    for (const std::string& endpoint : node.restEndpoints)
        nodeMsg->add_restendpoints(endpoint);
    nodeMsg->set_versionpatch(node.version.patch);
    VolmarkMsg* volmark = out->mutable_volmarkinfo();
    if (!registration.volmarkInfo.ssoProvider.empty())
        volmark->set_ssoprovider(registration.volmarkInfo.ssoProvider);
    for (const auto& [key, value] : registration.volmarkInfo.ssoParams)
        (*volmark->mutable_ssoparams())[key] = value;
}

RegistrationInfo ReadRegistration(const RendezvousResponseMsg& answer)
{
    RegistrationInfo result;
    if (!answer.has_nodeinfo())
        return result;
    const NodeMsg& node = answer.nodeinfo();
    if (node.nodeuuid().size() != result.nodeInfo.nodeUuid.size())
        return result;
    std::copy(node.nodeuuid().begin(), node.nodeuuid().end(), result.nodeInfo.nodeUuid.data);
    result.nodeInfo.nodeIndex = NodeId(node.nodeindex());
    result.nodeInfo.hostName = node.hostname();
    result.nodeInfo.version =
        ExecutableVersion::SemVer(static_cast<uint8_t>(node.versionmajor() & 0xFF),
                                  static_cast<uint8_t>(node.versionminor() & 0xFF), node.versionpatch());
    result.nodeInfo.dataEndpoints.assign(node.dataendpoints().begin(), node.dataendpoints().end());
    result.nodeInfo.restEndpoints.assign(node.restendpoints().begin(), node.restendpoints().end());
    if (answer.has_volmarkinfo())
    {
        const VolmarkMsg& volmark = answer.volmarkinfo();
        if (volmark.has_ssoprovider())
            result.volmarkInfo.ssoProvider = volmark.ssoprovider();
        for (const auto& [key, value] : volmark.ssoparams())
            result.volmarkInfo.ssoParams[key] = value;
    }
    return result;
}
