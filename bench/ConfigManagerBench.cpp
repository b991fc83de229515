// Settings read by components: a typed lookup by name in a target's list, and a value's round trip
// through its stored element, each beside the bare equivalent.

#include <benchmark/benchmark.h>

#include <cstring>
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

// The same list by hand: the same target and setting names, and the same lookup by bare name (every
// entry is looked at, since a second target holding the name makes the name ambiguous), then the type check.
struct RawSetting
{
    std::string target;
    std::string name;
    uint8_t type;
    uint32_t value;
};

std::vector<RawSetting> MakeRawList()
{
    std::vector<RawSetting> list;
    for (uint32_t i = 0; i < 20; ++i)
        list.push_back({"Target", "Setting" + std::to_string(i), Config::Setting::Uint32, i});
    return list;
}

void BM_SettingGetUint32_Raw(benchmark::State& state)
{
    const std::vector<RawSetting> list = MakeRawList();
    const std::string name = "Setting17";
    for (auto _ : state)
    {
        const RawSetting* found = nullptr;
        bool ambiguous = false;
        for (const auto& setting : list)
        {
            if (setting.name != name)
                continue;
            if (found == nullptr)
                found = &setting;
            else if (found->target != setting.target)
                ambiguous = true;
        }
        if (found == nullptr || ambiguous || found->type != Config::Setting::Uint32)
        {
            state.SkipWithError("lookup failed");
            break;
        }
        benchmark::DoNotOptimize(found->value);
    }
}
BENCHMARK(BM_SettingGetUint32_Raw);

void BM_SettingRoundTrip(benchmark::State& state)
{
    const Config::Setting setting("Target.Name", std::string("some configured value"));
    const std::string target = "Target";
    const std::string name = "Name";
    for (auto _ : state)
    {
        Config::Setting back = Config::Setting::Deserialize(target, name, setting.Serialize());
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_SettingRoundTrip);

// The same round trip by hand on the same bytes: find the stored element in the value (tag, length field,
// bounds), then rebuild a setting from it: check the tag and the length, copy the text, encode a new value
// (tag, length, text, terminator) and copy the two names.
struct RawStoredSetting
{
    std::string target;
    std::string name;
    std::string value; // the encoded value element
};

void BM_SettingRoundTrip_Raw(benchmark::State& state)
{
    const std::string text = "some configured value";
    RawStoredSetting setting{"Target", "Name", std::string()};
    setting.value.push_back(1);
    setting.value.push_back(static_cast<char>(text.size()));
    setting.value.push_back(0);
    setting.value += text;
    setting.value.push_back(0);
    const std::string target = "Target";
    const std::string name = "Name";
    for (auto _ : state)
    {
        // Serialise: the element view of the value.
        const char* at = setting.value.data();
        const size_t available = setting.value.size();
        benchmark::DoNotOptimize(at);
        if (available < 3 || at[0] != 1)
        {
            state.SkipWithError("bad element");
            break;
        }
        uint16_t length;
        std::memcpy(&length, at + 1, 2);
        if (size_t(3) + length + 1 > available)
        {
            state.SkipWithError("bad element");
            break;
        }
        // Deserialise: a new setting holding a copy of the text in a value of its own.
        const std::string copied(at + 3, length);
        if (copied.size() > 65535)
        {
            state.SkipWithError("too long");
            break;
        }
        RawStoredSetting back{target, name, std::string()};
        back.value.resize(copied.size() + 4);
        back.value[0] = 1;
        const uint16_t stored = static_cast<uint16_t>(copied.size());
        std::memcpy(back.value.data() + 1, &stored, 2);
        std::memcpy(back.value.data() + 3, copied.data(), copied.size());
        back.value[3 + copied.size()] = 0;
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_SettingRoundTrip_Raw);

} // namespace
