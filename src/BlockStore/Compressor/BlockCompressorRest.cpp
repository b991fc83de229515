#include "BlockStore/Compressor/BlockCompressorRest.h"

#include "Actors/ExternCall.h"
#include "BlockStore/Common/FlatJsonWriter.h"
#include "BlockStore/Compressor/BlockCompressorControl.h"

namespace BlockStore
{

void BlockCompressorRest::HttpGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                                  std::istream* in, std::ostream* out)
{
    FlatJsonWriter json;
    if (path == "info")
    {
        const CompressionInfo info =
            ExternCall(MessagePriority::Critical, m_compressor, &BlockCompressorControl::GetInfo);
        json.Set("enabled", info.enabled);
        json.Set("concurrency", uint64_t(info.concurrency));
        json.Set("destageThreshold", uint64_t(info.destageThreshold));
    }
    else if (path == "perf")
    {
        const CompressorPerformance p =
            ExternCall(MessagePriority::Critical, m_compressor, &BlockCompressorControl::GetPerformance);
        json.Set("totalCompressedBytesRead", uint64_t(p.totalCompressedBytesRead));
        json.Set("totalUncompressedBytesRead", uint64_t(p.totalUncompressedBytesRead));
        json.Set("totalCompressedBytesWritten", uint64_t(p.totalCompressedBytesWritten));
        json.Set("totalUncompressedBytesWritten", uint64_t(p.totalUncompressedBytesWritten));
        json.Set("totalCompressedBytes", uint64_t(p.totalCompressedBytes));
        json.Set("totalUncompressedBytes", uint64_t(p.totalUncompressedBytes));
        json.Set("concurrentCompresses", uint64_t(p.concurrentCompresses));
        json.Set("concurrentDecompresses", uint64_t(p.concurrentDecompresses));
    }
    else
    {
        DefaultHttpHandler(path, headers, parameters, in, out);
    }
    json.Write(*out);
}

} // namespace BlockStore
