// SPDX-License-Identifier: MIT
#include "update/part_writer.h"

#include <algorithm>

#include "platform/file_io.h"

namespace box {

PartWriter::PartWriter(int fd, std::function<void()> drained)
    : fd_(fd),
      existing_(platform::OpenFileSize(fd)),
      drained_(std::move(drained)),
      hasher_([this] { RunHash(); }),
      thread_([this] { Run(); }) {}

PartWriter::~PartWriter() {
  Close(nullptr);
  thread_.join();
  hasher_.join();
}

int64_t PartWriter::Write(const std::function<int64_t(char*, size_t)>& fill) {
  int block;
  char* data;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty() && blocks_.size() < kBlocks) {
      // Not zeroed: fill writes before anything reads.
      blocks_.emplace_back(new char[kBlockBytes]);
      users_.push_back(0);
      free_.push_back(static_cast<int>(blocks_.size()) - 1);
    }
    if (free_.empty()) {
      waiting_ = true;
      return -1;
    }
    block = free_.back();
    free_.pop_back();
    data = blocks_[static_cast<size_t>(block)].get();
  }
  // The block is the caller's alone until it is queued.
  const int64_t filled = fill(data, kBlockBytes);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (filled <= 0) {
      free_.push_back(block);
      return filled;
    }
    const auto size =
        std::min(static_cast<size_t>(filled), static_cast<size_t>(kBlockBytes));
    users_[static_cast<size_t>(block)] = 2;
    hash_queue_.push_back({Op::kWrite, block, size, nullptr});
    queue_.push_back({Op::kWrite, block, size, nullptr});
  }
  hash_wake_.notify_one();
  wake_.notify_one();
  return filled;
}

void PartWriter::Truncate() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hash_queue_.push_back({Op::kTruncate, -1, 0, nullptr});
    queue_.push_back({Op::kTruncate, -1, 0, nullptr});
  }
  hash_wake_.notify_one();
  wake_.notify_one();
}

void PartWriter::Close(std::function<void(bool)> then) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (close_queued_) return;
    close_queued_ = true;
    hash_queue_.push_back({Op::kClose, -1, 0, nullptr});
    queue_.push_back({Op::kClose, -1, 0, std::move(then)});
  }
  hash_wake_.notify_one();
  wake_.notify_one();
}

void PartWriter::Release(int block) {
  bool signal = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--users_[static_cast<size_t>(block)] > 0) return;
    free_.push_back(block);
    if (waiting_ && free_.size() >= kBlocks / 4) {
      waiting_ = false;
      signal = true;
    }
  }
  if (signal && drained_) drained_();
}

// Only the bytes there at the start: the writing thread may be appending
// already. A truncation meanwhile makes this moot (the hash restarts).
bool PartWriter::HashExisting() {
  hash_.Reset();
  if (existing_ < 0) return false;
  char buffer[1 << 16];
  for (int64_t at = 0; at < existing_;) {
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(sizeof buffer), existing_ - at));
    const int64_t n = platform::ReadSomeAt(fd_, buffer, want, at);
    if (n <= 0) return false;
    hash_.Add(buffer, static_cast<size_t>(n));
    at += n;
  }
  return true;
}

void PartWriter::RunHash() {
  hash_ok_ = HashExisting();
  for (;;) {
    Op op;
    const char* data = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      hash_wake_.wait(lock, [this] { return !hash_queue_.empty(); });
      op = std::move(hash_queue_.front());
      hash_queue_.pop_front();
      if (op.kind == Op::kWrite)
        data = blocks_[static_cast<size_t>(op.block)].get();
    }
    switch (op.kind) {
      case Op::kWrite:
        hash_.Add(data, op.size);
        Release(op.block);
        break;
      case Op::kTruncate:
        hash_.Reset();
        hash_ok_ = true;
        break;
      case Op::kClose: {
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
    const char* data = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return !queue_.empty(); });
      op = std::move(queue_.front());
      queue_.pop_front();
      if (op.kind == Op::kWrite)
        data = blocks_[static_cast<size_t>(op.block)].get();
    }
    switch (op.kind) {
      case Op::kWrite:
        if (!failed_ && !platform::WriteAll(fd_, data, op.size)) failed_ = true;
        Release(op.block);
        break;
      case Op::kTruncate:
        // The descriptor appends, so writes go on from the new end.
        if (!failed_ && !platform::TruncateOpenFile(fd_)) failed_ = true;
        break;
      case Op::kClose: {
        // Not flushed to the disk: setup.exe is checked against its
        // signature again before it runs, so a file torn by a power cut is
        // found and dropped, while a flush would hold the finished download
        // back by as long as the disk takes to take in the whole installer.
        bool ok = !failed_;
        {
          // The hashing thread may read the file at its start; the
          // descriptor stays open until it is done.
          std::unique_lock<std::mutex> lock(mutex_);
          hash_done_.wait(lock, [this] { return hash_finished_; });
        }
        if (fd_ >= 0) {
          ok = platform::CloseFile(fd_) && ok;
          fd_ = -1;
        }
        if (op.then) op.then(ok);
        return;
      }
    }
  }
}

}  // namespace box
