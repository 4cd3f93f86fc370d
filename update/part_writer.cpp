// SPDX-License-Identifier: MIT
#include "update/part_writer.h"

#include <unistd.h>

#include <cerrno>

namespace box {

PartWriter::PartWriter(int fd, std::function<void()> drained)
    : fd_(fd), drained_(std::move(drained)), thread_([this] { Run(); }) {}

PartWriter::~PartWriter() {
  Close(nullptr);
  thread_.join();
}

void PartWriter::Write(QByteArray chunk) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_bytes_ += static_cast<uint64_t>(chunk.size());
    queue_.push_back({Op::kWrite, std::move(chunk), nullptr});
  }
  wake_.notify_one();
}

void PartWriter::Truncate() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({Op::kTruncate, {}, nullptr});
  }
  wake_.notify_one();
}

void PartWriter::Close(std::function<void(bool)> then) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (close_queued_) return;
    close_queued_ = true;
    queue_.push_back({Op::kClose, {}, std::move(then)});
  }
  wake_.notify_one();
}

bool PartWriter::Busy() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queued_bytes_ < kHighMark) return false;
  waiting_ = true;
  return true;
}

bool PartWriter::HashExisting() {
  hash_.Reset();
  char buffer[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    hash_.Add(buffer, static_cast<size_t>(n));
    at += n;
  }
}

bool PartWriter::WriteAll(const QByteArray& data) {
  hash_.Add(data.constData(), static_cast<size_t>(data.size()));
  const char* p = data.constData();
  size_t left = static_cast<size_t>(data.size());
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

void PartWriter::Run() {
  hash_ok_ = HashExisting();
  for (;;) {
    Op op;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return !queue_.empty(); });
      op = std::move(queue_.front());
      queue_.pop_front();
    }
    switch (op.kind) {
      case Op::kWrite: {
        if (!failed_ && !WriteAll(op.data)) failed_ = true;
        bool signal = false;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          queued_bytes_ -= static_cast<uint64_t>(op.data.size());
          if (waiting_ && queued_bytes_ < kLowMark) {
            waiting_ = false;
            signal = true;
          }
        }
        if (signal && drained_) drained_();
        break;
      }
      case Op::kTruncate:
        // The descriptor appends, so writes go on from the new end.
        if (!failed_ && ::ftruncate(fd_, 0) != 0) failed_ = true;
        hash_.Reset();
        hash_ok_ = true;
        break;
      case Op::kClose: {
        bool ok = !failed_;
        if (fd_ >= 0) {
          ok = ::fdatasync(fd_) == 0 && ok;
          ok = ::close(fd_) == 0 && ok;
          fd_ = -1;
        }
        if (hash_ok_) digest_ = hash_.Finish();
        if (op.then) op.then(ok);
        return;
      }
    }
  }
}

}  // namespace box
