#pragma once
// The 32-byte header at offset 0 of the cache file, integers little-endian:
//
//   offset width field       content
//   0      u32   magic       0x56524443 (on disk 43 44 52 56)
//   4      u32   version     CacheVersion of the file
//   8      u64   page size   bytes per page the file was made with
//   16     u64   page count  pages as of the last header write
//   24     u8    state       0 while open, 1 after an orderly close
//   25     7     reserved    0 in a new file; kept as read in an existing one
//
// Page p starts at the data offset + p * page size; the data offset is the smallest multiple of the page
// size above 32, so for every real page size the header fills the first page slot.

#include <array>
#include <cstdint>
#include <cstring>

namespace BlockStore
{

class CacheFileHeader
{
public:
    static constexpr uint32_t MAGIC = 0x56524443;
    static constexpr size_t SIZE = 32;
    static constexpr uint8_t STATE_OPEN = 0;
    static constexpr uint8_t STATE_CLOSED = 1;

    static constexpr uint64_t DataOffset(uint64_t pageSize) { return (SIZE / pageSize + 1) * pageSize; }

    uint32_t Magic() const { return Read<uint32_t>(0); }
    uint32_t Version() const { return Read<uint32_t>(4); }
    uint64_t PageSize() const { return Read<uint64_t>(8); }
    uint64_t PageCount() const { return Read<uint64_t>(16); }
    uint8_t State() const { return static_cast<uint8_t>(m_bytes[24]); }

    void SetMagic(uint32_t value) { Write(0, value); }
    void SetVersion(uint32_t value) { Write(4, value); }
    void SetPageSize(uint64_t value) { Write(8, value); }
    void SetPageCount(uint64_t value) { Write(16, value); }
    void SetState(uint8_t value) { m_bytes[24] = static_cast<char>(value); }

    void Clear() { m_bytes.fill(0); }
    char* Data() { return m_bytes.data(); }
    const char* Data() const { return m_bytes.data(); }

private:
    template <class T> T Read(size_t offset) const
    {
        T value = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            value |= static_cast<T>(static_cast<uint8_t>(m_bytes[offset + i])) << (8 * i);
        return value;
    }
    template <class T> void Write(size_t offset, T value)
    {
        for (size_t i = 0; i < sizeof(T); ++i)
            m_bytes[offset + i] = static_cast<char>(static_cast<uint8_t>(value >> (8 * i)));
    }

    std::array<char, SIZE> m_bytes{};
};

} // namespace BlockStore
