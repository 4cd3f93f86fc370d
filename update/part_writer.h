// SPDX-License-Identifier: MIT
// Writes a download's bytes to its file on a thread of its own, so that a
// disk that falls behind (the kernel throttles writers of much unsaved data)
// never holds up the main thread. Operations run in the order given. The
// file's SHA-256 is kept as the bytes go by, on a second thread beside the
// writing one, so checking the finished file needs no second pass over it
// and hashing never slows the writes.
//
// The bytes travel in a fixed set of blocks that the caller fills in place
// and both threads read; a block goes back to the set once both are done
// with it. Nothing is copied on the way, and after the first pass through
// the set no memory is allocated or touched for the first time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "update/update_signature.h"

namespace box {

class PartWriter {
 public:
  static constexpr size_t kBlockBytes = 256u << 10;
  static constexpr size_t kBlocks = 64;  // 16 MiB waiting at most

  // Takes over `fd`, open for reading and appending; bytes already in the
  // file (a resumed part) are hashed first, on the hashing thread.
  // `drained` runs on either thread when a quarter of the blocks is free
  // again after Write() found none.
  PartWriter(int fd, std::function<void()> drained);
  // Finishes the queued operations, then joins the threads.
  ~PartWriter();
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  // Puts up to kBlockBytes into a free block through fill(data, capacity),
  // which returns how many it put there (0 or less: none, nothing is
  // queued), and queues them. Returns what fill returned, or -1 without
  // calling it when every block is in use: the caller stops reading until
  // `drained` runs.
  int64_t Write(
      const std::function<int64_t(char* data, size_t capacity)>& fill);
  // Empties the file (a server that sent the whole file after all).
  void Truncate();
  // After everything queued: closes the file and runs then(write_ok) on the
  // writer thread; Digest() holds the SHA-256 of the file's bytes from then
  // on. Nothing may be queued afterwards.
  void Close(std::function<void(bool write_ok)> then);

  // A write or truncation has failed; later writes are dropped.
  bool Failed() const { return failed_.load(); }
  // 32 raw bytes once closed; empty when the bytes could not be read back.
  const std::string& Digest() const { return digest_; }

 private:
  struct Op {
    enum Kind { kWrite, kTruncate, kClose } kind;
    int block = -1;
    size_t size = 0;
    std::function<void(bool)> then;
  };
  void Run();
  void RunHash();
  bool HashExisting();
  // A thread is done with `block`; runs `drained` when it is due.
  void Release(int block);

  int fd_;
  const int64_t existing_;  // bytes in the file at the start; -1: unknown
  std::function<void()> drained_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable hash_wake_;
  std::condition_variable hash_done_;
  std::deque<Op> queue_;       // guarded by mutex_
  std::deque<Op> hash_queue_;  // guarded by mutex_
  // Made as needed, up to kBlocks; each is read by both threads at once and
  // written only while free.
  std::vector<std::unique_ptr<char[]>> blocks_;  // guarded by mutex_
  std::vector<int> users_;     // threads still at each block; guarded by mutex_
  std::vector<int> free_;      // guarded by mutex_
  bool waiting_ = false;       // Write() found no block; guarded by mutex_
  bool close_queued_ = false;  // guarded by mutex_
  bool hash_finished_ = false;  // guarded by mutex_
  std::atomic<bool> failed_{false};
  Sha256 hash_;          // hashing thread only
  bool hash_ok_ = true;  // hashing thread only
  std::string digest_;   // set before Close's callback runs
  std::thread hasher_;
  std::thread thread_;
};

}  // namespace box
