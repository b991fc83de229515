#pragma once
// Writable buffers.
//
//   MutableBufferBase    the writable interface over a Buffer
//   └ BasicMutableBuffer  over memory the caller owns; its size is fixed (growing throws)
//     └ MutableBuffer      over heap memory it owns; grows to exact sizes (MutableBuffer.h)
//
// Offsets and lengths are checked: a window outside the buffer throws std::out_of_range, and a failed
// operation leaves the buffer unchanged. None of these classes locks; a buffer belongs to one thread at a
// time.

#include <cstddef>

#include "Common/Buffers/Buffer.h"

class MutableBufferBase : public Buffer
{
public:
    using Buffer::Buffer;

    // A writable window [offset, offset + length); a length of 0 means up to the end. Never grows.
    virtual MemRange GetBuffer(size_t offset, size_t length) = 0;
    // Copies the first `length` bytes of `source` (all of it for 0) to `offset`, growing the buffer first
    // when it is too small (which only a growable buffer can do). Returns the bytes written.
    virtual MemRange Copy(const MemRange& source, size_t offset, size_t length = 0) = 0;
    // Sets `length` bytes from `offset` (up to the end for 0) to `byte`, growing first as Copy does.
    virtual MemRange Fill(char byte, size_t offset, size_t length = 0) = 0;
    // The byte at `index`; an index at or past the end grows the buffer to index + 1 first.
    virtual char& operator[](size_t index) = 0;
    virtual void Clear() = 0;
    virtual void Resize(size_t size) = 0;
    virtual void SetBufferSize(size_t size) = 0;

    char* MutableData() { return m_data; }
};

class BasicMutableBuffer : public MutableBufferBase
{
public:
    BasicMutableBuffer() = default;
    BasicMutableBuffer(char* data, size_t size) : MutableBufferBase(data, size) {}
    explicit BasicMutableBuffer(const MemRange& range) : MutableBufferBase(range.Data(), range.Size()) {}

    MemRange GetBuffer(size_t offset, size_t length) override;
    MemRange Copy(const MemRange& source, size_t offset, size_t length = 0) override;
    MemRange Fill(char byte, size_t offset, size_t length = 0) override;
    char& operator[](size_t index) override;
    // Forgets the memory (null, size 0) without freeing it.
    void Clear() override;
    void Resize(size_t size) override;
    // A caller's memory cannot change size: larger throws std::out_of_range, smaller NotImplementedException.
    void SetBufferSize(size_t size) override;

protected:
    // Checks the window of GetBuffer and returns its effective length.
    size_t GetBufferPrepare(size_t offset, size_t length) const;
    // Checks the copy length, grows the buffer when needed and returns the effective length.
    size_t CopyPrepare(const MemRange& source, size_t offset, size_t length);
    MemRange CopyImpl(const MemRange& source, size_t offset, size_t length);
};
