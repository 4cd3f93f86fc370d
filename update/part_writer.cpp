// SPDX-License-Identifier: MIT
#include "update/part_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>

namespace box {

namespace {

int64_t FileSize(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace

PartWriter::PartWriter(int fd, std::function<void()> drained)
    : fd_(fd),
      existing_(FileSize(fd)),
      drained_(std::move(drained)),
      hasher_([this] { RunHash(); }),
      thread_([this] { Run(); }) {}

PartWriter::~PartWriter() {
  Close(nullptr);
  thread_.join();
  hasher_.join();
}

void PartWriter::Write(QByteArray chunk) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto size = static_cast<uint64_t>(chunk.size());
    unwritten_ += size;
    unhashed_ += size;
    // Both queues share the chunk's bytes.
    hash_queue_.push_back({HashOp::kAdd, chunk});
    queue_.push_back({Op::kWrite, std::move(chunk), nullptr});
  }
  hash_wake_.notify_one();
  wake_.notify_one();
}

void PartWriter::Truncate() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hash_queue_.push_back({HashOp::kRestart, {}});
    queue_.push_back({Op::kTruncate, {}, nullptr});
  }
  hash_wake_.notify_one();
  wake_.notify_one();
}

void PartWriter::Close(std::function<void(bool)> then) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (close_queued_) return;
    close_queued_ = true;
    hash_queue_.push_back({HashOp::kFinish, {}});
    queue_.push_back({Op::kClose, {}, std::move(then)});
  }
  hash_wake_.notify_one();
  wake_.notify_one();
}

bool PartWriter::Busy() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unwritten_ < kHighMark && unhashed_ < kHighMark) return false;
  waiting_ = true;
  return true;
}

bool PartWriter::DrainedLocked() {
  if (!waiting_ || unwritten_ >= kLowMark || unhashed_ >= kLowMark)
    return false;
  waiting_ = false;
  return true;
}

// Only the bytes there at the start: the writing thread may be appending
// already. A truncation meanwhile makes this moot (the hash restarts).
bool PartWriter::HashExisting() {
  hash_.Reset();
  if (existing_ < 0) return false;
  char buffer[1 << 16];
  for (off_t at = 0; at < existing_;) {
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(sizeof buffer), existing_ - at));
    const ssize_t n = ::pread(fd_, buffer, want, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    hash_.Add(buffer, static_cast<size_t>(n));
    at += n;
  }
  return true;
}

bool PartWriter::WriteAll(const QByteArray& data) {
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

void PartWriter::RunHash() {
  hash_ok_ = HashExisting();
  for (;;) {
    HashOp op;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      hash_wake_.wait(lock, [this] { return !hash_queue_.empty(); });
      op = std::move(hash_queue_.front());
      hash_queue_.pop_front();
    }
    switch (op.kind) {
      case HashOp::kAdd: {
        hash_.Add(op.data.constData(), static_cast<size_t>(op.data.size()));
        const auto size = static_cast<uint64_t>(op.data.size());
        op.data = QByteArray();  // the writer may still hold the bytes
        bool signal;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          unhashed_ -= size;
          signal = DrainedLocked();
        }
        if (signal && drained_) drained_();
        break;
      }
      case HashOp::kRestart:
        hash_.Reset();
        hash_ok_ = true;
        break;
      case HashOp::kFinish: {
        std::string digest;
        if (hash_ok_) digest = hash_.Finish();
        {
          std::lock_guard<std::mutex> lock(mutex_);
          digest_ = std::move(digest);
          hash_finished_ = true;
        }
        hash_done_.notify_all();
        return;
      }
    }
  }
}

void PartWriter::Run() {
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
        const auto size = static_cast<uint64_t>(op.data.size());
        op.data = QByteArray();
        bool signal;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          unwritten_ -= size;
          signal = DrainedLocked();
        }
        if (signal && drained_) drained_();
        break;
      }
      case Op::kTruncate:
        // The descriptor appends, so writes go on from the new end.
        if (!failed_ && ::ftruncate(fd_, 0) != 0) failed_ = true;
        break;
      case Op::kClose: {
        bool ok = !failed_;
        if (fd_ >= 0) ok = ::fdatasync(fd_) == 0 && ok;
        {
          // The hashing thread may read the file at its start; the
          // descriptor stays open until it is done.
          std::unique_lock<std::mutex> lock(mutex_);
          hash_done_.wait(lock, [this] { return hash_finished_; });
        }
        if (fd_ >= 0) {
          ok = ::close(fd_) == 0 && ok;
          fd_ = -1;
        }
        if (op.then) op.then(ok);
        return;
      }
    }
  }
}

}  // namespace box
