/*
 * Feeds a line reader through real pipes and checks how it splits input, applies its length limit
 * and reports the end. Whether the write end is closed matters in each test, since a read on an
 * open, empty pipe blocks.
 */
#include "translation/line_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "pipe_lines.h"

namespace halvora {
namespace {

using Status = LineReader::Status;

TEST(LineReader, SplitsAtLineFeedsAndKeepsALastLineWithoutOne) {
    support::Pipe pipe = support::make_pipe();
    ASSERT_TRUE(support::write_bytes(pipe.write.get(), "one\r\n\ntwo\nlast"));
    // Without this close the reader would block after "last", unable to tell an unfinished line
    // from the end of input.
    pipe.write.close();
    LineReader reader(pipe.read.get(), 100);
    std::string line;
    EXPECT_EQ(reader.read_line(line), Status::line);
    // Only the line feed is removed; a carriage return stays part of the line.
    EXPECT_EQ(line, "one\r");
    EXPECT_EQ(reader.read_line(line), Status::line);
    EXPECT_EQ(line, "");
    EXPECT_EQ(reader.read_line(line), Status::line);
    EXPECT_EQ(line, "two");
    EXPECT_EQ(reader.read_line(line), Status::line);
    EXPECT_EQ(line, "last");
    EXPECT_EQ(reader.read_line(line), Status::end_of_input);
    EXPECT_EQ(reader.read_line(line), Status::end_of_input);
}

TEST(LineReader, AcceptsALineOfExactlyTheLimitAcrossManyReads) {
    support::Pipe pipe = support::make_pipe();
    const std::size_t limit = 200000;
    // The two lines total 400,003 bytes, more than a pipe normally buffers, so writing from the
    // test's own thread would block before any reading began.
    std::thread writer([&] {
        support::write_bytes(pipe.write.get(), std::string(limit, 'a') + "\n" + std::string(limit + 1, 'b') + "\n");
        pipe.write.close();
    });
    LineReader reader(pipe.read.get(), limit);
    std::string line;
    EXPECT_EQ(reader.read_line(line), Status::line);
    EXPECT_EQ(line, std::string(limit, 'a'));
    EXPECT_EQ(reader.read_line(line), Status::too_long);
    // Drains what the reader left behind; otherwise the writer could stay blocked on a full pipe
    // and join would hang.
    support::LineSource(pipe.read.get()).rest();
    writer.join();
}

// The reader gives up on an over-long line without waiting for its line feed or the end of input.
TEST(LineReader, ReportsAnOverlongLineBeforeItEnds) {
    support::Pipe pipe = support::make_pipe();
    // Eleven bytes are one over the limit of 10, and the write end stays open.
    ASSERT_TRUE(support::write_bytes(pipe.write.get(), std::string(11, 'x')));
    LineReader reader(pipe.read.get(), 10);
    std::string line;
    EXPECT_EQ(reader.read_line(line), Status::too_long);
}

TEST(LineReader, EmptyInputIsEndOfInput) {
    support::Pipe pipe = support::make_pipe();
    pipe.write.close();
    LineReader reader(pipe.read.get(), 10);
    std::string line;
    EXPECT_EQ(reader.read_line(line), Status::end_of_input);
}

}  // namespace
}  // namespace halvora
