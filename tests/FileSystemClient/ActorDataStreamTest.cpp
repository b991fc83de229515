// The file system actor's side of attribute data streams: the handlers it builds for every known format are
// the null ones (reading nothing, writing nothing) and an unknown format fails; its callables, called
// directly on its coroutine, read, size, name, create and write a stream through its file store.

#include <gtest/gtest.h>

#include "ActorStack.h"
#include "Common/Buffers/MutableBuffer.h"
#include "TestSupport/ThrownMessage.h"

using namespace ClientTest;

namespace
{
using P = FileSystem::path;

std::string FormatName(const ::testing::TestParamInfo<VolmarkVersion>& info)
{
    return "V" + std::to_string(info.param);
}

class ActorDataStreamTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    ActorStack stack{StackOptions{.version = GetParam()}};
};

TEST_P(ActorDataStreamTest, EveryKnownFormatGetsTheNullHandlersAndAnUnknownOneFails)
{
    stack.OnActor(
        [&]
        {
            for (VolmarkVersion version : {VolmarkV4, VolmarkV7, VolmarkV10, VolmarkV11})
            {
                const auto reader = stack.actor->StreamReader(version);
                MutableBuffer buffer(8);
                std::fill(buffer.MutableData(), buffer.MutableData() + 8, 'u');
                EXPECT_EQ(reader->Get({FileId(::Version(NodeId(7), 1)), 0, false}, &buffer), 0u);
                EXPECT_EQ(std::string(buffer.Data(), 8), "uuuuuuuu");
                EXPECT_EQ(reader->GetSize(FileId(::Version(NodeId(7), 1))), 0u);
                const auto writer = stack.actor->StreamWriter(version);
                EXPECT_FALSE(writer->ShouldWrite("user.big", 1 << 20));
            }
            EXPECT_EQ(ThrownMessage([&] { stack.actor->StreamReader(VolmarkVersionUnknown); }),
                      "Invalid configuration.");
            EXPECT_EQ(ThrownMessage([&] { stack.actor->StreamWriter(VolmarkVersionUnknown); }),
                      "Invalid configuration.");
        });
    EXPECT_EQ(stack.log.Count("store "), 0u) << "the null handlers reach no store";
}

TEST_P(ActorDataStreamTest, TheCallablesReadSizeNameAndWriteAStream)
{
    stack.Call(&FileSystem::CreateDir, P("d"));
    const FileHandle file = stack.Call(&FileSystem::Create, P("d/s"), FileSystem::LockingOptions());
    const FileId id = file.fileId;
    stack.OnActor(
        [&]
        {
            const DataStreamReader::Interface reader = stack.actor->StreamReaderInterface();
            const DataStreamWriter::Interface writer = stack.actor->StreamWriterInterface();
            EXPECT_NE(writer.logger, nullptr);
            // A path is found by link (the node's id up to V10).
            EXPECT_EQ(writer.getEntryPath(file.linkId.ToFileId()), "d/s");
            auto read = [&](uint64_t offset, size_t capacity)
            {
                MutableBuffer buffer(capacity);
                const uint64_t n = reader.read(id, offset, &buffer);
                return std::string(buffer.Data(), n);
            };
            const std::string first = "0123456789";
            writer.write(id, MemRange(first.data(), first.size()), 0, false);
            const std::string patch = "ab";
            writer.write(id, MemRange(patch.data(), patch.size()), 4, false);
            EXPECT_EQ(read(0, 64), "0123ab6789") << "the rest of the stream is kept";
            EXPECT_EQ(reader.getSize(id), 10u);
            // The read returns what the store gave back, not the buffer's size.
            EXPECT_EQ(read(8, 64), "89");
            writer.write(id, MemRange(patch.data(), patch.size()), 3, true);
            EXPECT_EQ(reader.getSize(id), 5u) << "cut to 0, then written at the offset";
            EXPECT_EQ(read(0, 64), std::string("\0\0\0ab", 5));

            const EntryKey stream = writer.createDataStream("d/stream");
            EXPECT_EQ(stream.type, FsEntry::DataStream);
            EXPECT_FALSE(stream.fileId.IsNil());
            EXPECT_EQ(writer.getEntryPath(stream.linkId.ToFileId()), "d/stream");
        });
}

INSTANTIATE_TEST_SUITE_P(Formats, ActorDataStreamTest, ::testing::Values(VolmarkV10, VolmarkV11), FormatName);
} // namespace
