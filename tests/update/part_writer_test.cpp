// SPDX-License-Identifier: MIT
// The part writer against a reader that falls behind: a pipe that holds
// little, so the writing thread blocks as it would on a slow disk.
#include "update/part_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "update/update_signature.h"

namespace box {
namespace {

// Bytes of block `i`, all different.
void FillBlock(char* data, size_t size, size_t i) {
  for (size_t k = 0; k < size; ++k)
    data[k] = static_cast<char>((i * 131 + k * 7 + k / 4096) % 251);
}

TEST(PartWriterTest, StallsWhenEveryBlockWaitsAndGoesOnOnceDrained) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  std::mutex mutex;
  std::condition_variable woke;
  int drained = 0;
  std::string expected;
  {
    PartWriter writer(ends[1], [&] {
      std::lock_guard<std::mutex> lock(mutex);
      ++drained;
      woke.notify_all();
    });
    // Nobody reads the pipe yet: after the first few blocks every block
    // is queued or being written, and Write refuses without filling.
    size_t queued = 0;
    int64_t last = 0;
    while ((last = writer.Write([&](char* data, size_t room) {
             FillBlock(data, room, queued);
             expected.append(data, room);
             return static_cast<int64_t>(room);
           })) > 0) {
      ++queued;
      ASSERT_LE(queued, PartWriter::kBlocks);
    }
    EXPECT_EQ(last, -1);
    EXPECT_EQ(queued, PartWriter::kBlocks);
    // A fill that puts nothing there queues nothing.
    EXPECT_EQ(writer.Write([](char*, size_t) { return int64_t{0}; }), -1);

    std::string read;
    std::atomic<bool> reading{true};
    std::thread reader([&] {
      char buffer[1 << 16];
      ssize_t n;
      while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0)
        read.append(buffer, static_cast<size_t>(n));
      reading = false;
    });
    {
      std::unique_lock<std::mutex> lock(mutex);
      ASSERT_TRUE(woke.wait_for(lock, std::chrono::seconds(30),
                                [&] { return drained > 0; }));
    }
    // Writing goes on, and an empty fill now gives its block back.
    EXPECT_EQ(writer.Write([](char*, size_t) { return int64_t{0}; }), 0);
    EXPECT_GT(writer.Write([&](char* data, size_t room) {
      FillBlock(data, 1000, queued);
      expected.append(data, 1000);
      (void)room;
      return int64_t{1000};
    }),
              0);
    bool closed_ok = false;
    std::atomic<bool> closed{false};
    writer.Close([&](bool ok) {
      closed_ok = ok;
      closed = true;
    });
    while (!closed) std::this_thread::yield();
    EXPECT_TRUE(closed_ok);
    EXPECT_FALSE(writer.Failed());
    EXPECT_EQ(writer.Digest(), InstallerDigest(expected));
    reader.join();
    EXPECT_FALSE(reading);
    EXPECT_TRUE(read == expected);
  }
  ::close(ends[0]);
}

TEST(PartWriterTest, ResumedBytesAreHashedFirstAndAFailedWriteSticks) {
  char name[] = "/tmp/part-writer-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::unlink(name);
  const std::string kept(300000, 'k');
  ASSERT_EQ(::write(fd, kept.data(), kept.size()),
            static_cast<ssize_t>(kept.size()));
  ASSERT_EQ(::fcntl(fd, F_SETFL, O_APPEND), 0);
  std::string digest;
  {
    PartWriter writer(fd, nullptr);
    writer.Write([](char* data, size_t) {
      std::memcpy(data, "tail", 4);
      return int64_t{4};
    });
    std::atomic<bool> closed{false};
    writer.Close([&](bool ok) {
      EXPECT_TRUE(ok);
      closed = true;
    });
    while (!closed) std::this_thread::yield();
    digest = writer.Digest();
  }
  EXPECT_EQ(digest, InstallerDigest(kept + "tail"));

  // A descriptor that cannot be written: the failure is kept and reported.
  const int read_only = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  {
    PartWriter writer(read_only, nullptr);
    writer.Write([](char* data, size_t) {
      std::memset(data, 'x', 10);
      return int64_t{10};
    });
    std::atomic<bool> closed{false};
    bool closed_ok = true;
    writer.Close([&](bool ok) {
      closed_ok = ok;
      closed = true;
    });
    while (!closed) std::this_thread::yield();
    EXPECT_FALSE(closed_ok);
    EXPECT_TRUE(writer.Failed());
  }
}

}  // namespace
}  // namespace box
