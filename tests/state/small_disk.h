// SPDX-License-Identifier: MIT
// A small tmpfs mounted on a folder of the test's, for saves on a full
// disk; unmounted when the object goes. Mounting needs root.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace box::test {

class SmallDisk {
 public:
  // `options` as mount(8) takes them for tmpfs, e.g. "size=64k".
  SmallDisk(const std::filesystem::path& folder, const char* options)
      : folder_(folder) {
    std::filesystem::create_directories(folder_);
    mounted_ = ::geteuid() == 0 &&
               ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return folder_; }

  // Fills the disk to its last block with one file.
  void Fill() const {
    const int fd = ::open((folder_ / "filler").c_str(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

}  // namespace box::test
