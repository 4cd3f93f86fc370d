// SPDX-License-Identifier: MIT
// Writes a download's bytes to its file on a thread of its own, so that a
// disk that falls behind (the kernel throttles writers of much unsaved data)
// never holds up the main thread. Operations run in the order given. The
// file's SHA-512 is kept as the bytes go by, on a second thread beside the
// writing one (the two share each chunk, nothing is copied), so checking the
// finished file needs no second pass over it and hashing never slows the
// writes.
#pragma once

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "update/update_signature.h"

namespace box {

class PartWriter {
 public:
  // Takes over `fd`, open for reading and appending; bytes already in the
  // file (a resumed part) are hashed first, on the hashing thread.
  // `drained` runs on either thread whenever both have fallen below the low
  // mark after a writer was told to wait (Busy() was true).
  PartWriter(int fd, std::function<void()> drained);
  // Finishes the queued operations, then joins the threads.
  ~PartWriter();
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  void Write(QByteArray chunk);
  // Empties the file (a server that sent the whole file after all).
  void Truncate();
  // After everything queued: flushes to disk, closes, and runs
  // then(write_ok) on the writer thread; Digest() holds the SHA-512 of the
  // file's bytes from then on. Nothing may be queued afterwards.
  void Close(std::function<void(bool write_ok)> then);

  // Too much is waiting to be written or hashed: the caller stops reading
  // until `drained` runs.
  bool Busy();
  // A write or truncation has failed; later writes are dropped.
  bool Failed() const { return failed_.load(); }
  // 64 raw bytes once closed; empty when the bytes could not be read back.
  const std::string& Digest() const { return digest_; }

  static constexpr uint64_t kHighMark = 32u << 20;
  static constexpr uint64_t kLowMark = 8u << 20;

 private:
  struct Op {
    enum Kind { kWrite, kTruncate, kClose } kind;
    QByteArray data;
    std::function<void(bool)> then;
  };
  struct HashOp {
    enum Kind { kAdd, kRestart, kFinish } kind;
    QByteArray data;
  };
  void Run();
  void RunHash();
  bool WriteAll(const QByteArray& data);
  bool HashExisting();
  // Caller holds mutex_; true when `drained` is due now.
  bool DrainedLocked();

  int fd_;
  const int64_t existing_;  // bytes in the file at the start; -1: unknown
  std::function<void()> drained_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable hash_wake_;
  std::condition_variable hash_done_;
  std::deque<Op> queue_;
  std::deque<HashOp> hash_queue_;
  uint64_t unwritten_ = 0;      // guarded by mutex_
  uint64_t unhashed_ = 0;       // guarded by mutex_
  bool waiting_ = false;        // Busy() said yes; guarded by mutex_
  bool close_queued_ = false;   // guarded by mutex_
  bool hash_finished_ = false;  // guarded by mutex_
  std::atomic<bool> failed_{false};
  Sha512 hash_;          // hashing thread only
  bool hash_ok_ = true;  // hashing thread only
  std::string digest_;   // set before Close's callback runs
  std::thread hasher_;
  std::thread thread_;
};

}  // namespace box
