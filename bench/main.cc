// The benchmark runner: reads the smoke-run switch from the command line, runs the benchmarks, then tears
// down the shared fixtures before returning, so that no benchmark thread runs during static destruction.

#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchSupport.h"

namespace Bench
{
void SetSmokeRun(bool smoke);
}

int main(int argc, char** argv)
{
    const char* prefix = "--benchmark_min_time=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0)
            Bench::SetSmokeRun(std::strtod(argv[i] + std::strlen(prefix), nullptr) < 0.05);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Bench::RunTeardowns();
    return 0;
}
