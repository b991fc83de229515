// Settings read by components: a typed lookup by name in a target's list, and a value's round trip
// through its stored element, each beside the bare equivalent.

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "Settings/Setting.h"

namespace
{

Config::SettingList MakeList()
{
    Config::SettingList list;
    for (uint32_t i = 0; i < 20; ++i)
        list.emplace_back("Target.Setting" + std::to_string(i), i);
    return list;
}

void BM_SettingGetUint32(benchmark::State& state)
{
    const Config::SettingList list = MakeList();
    const std::string name = "Setting17";
    for (auto _ : state)
        benchmark::DoNotOptimize(Config::GetUint32(name, list));
}
BENCHMARK(BM_SettingGetUint32);

void BM_SettingGetUint32_Raw(benchmark::State& state)
{
    std::vector<std::pair<std::string, uint32_t>> list;
    for (uint32_t i = 0; i < 20; ++i)
        list.emplace_back("Setting" + std::to_string(i), i);
    const std::string name = "Setting17";
    for (auto _ : state)
    {
        uint32_t value = 0;
        for (const auto& [key, v] : list)
            if (key == name)
            {
                value = v;
                break;
            }
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_SettingGetUint32_Raw);

void BM_SettingRoundTrip(benchmark::State& state)
{
    const Config::Setting setting("Target.Name", std::string("some configured value"));
    for (auto _ : state)
    {
        Config::Setting back = Config::Setting::Deserialize("Target", "Name", setting.Serialize());
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_SettingRoundTrip);

void BM_SettingRoundTrip_Raw(benchmark::State& state)
{
    Tuple value;
    value.Put(TupleElement(std::string("some configured value")));
    for (auto _ : state)
    {
        Tuple copy;
        copy.Put(value.Get(0));
        std::string target = "Target";
        std::string name = "Name";
        benchmark::DoNotOptimize(copy);
        benchmark::DoNotOptimize(target);
        benchmark::DoNotOptimize(name);
    }
}
BENCHMARK(BM_SettingRoundTrip_Raw);

} // namespace
