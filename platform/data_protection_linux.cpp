// SPDX-License-Identifier: MIT
// Blob layout (version 1):
//   byte 0        format version, 0x01
//   bytes 1..24   random XChaCha20 nonce
//   bytes 25..    XChaCha20-Poly1305 ciphertext of the payload + 16-byte tag
// Associated data: the version byte, the entropy's length as 4 bytes (big
// endian), the entropy, then the description. The key is 32 random bytes in
// the user's key file, made on first protection; a missing key is never made
// when unprotecting, so a lost key fails reads instead of replacing the key.
#include "platform/data_protection.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/file_io.h"
#include "platform/files.h"

namespace box::platform {
namespace fs = std::filesystem;

namespace {

constexpr unsigned char kBlobVersion = 0x01;
constexpr size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// Holds the key only as long as one operation needs it.
class Key {
 public:
  Key() = default;
  ~Key() { sodium_memzero(bytes_.data(), bytes_.size()); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  unsigned char* data() { return bytes_.data(); }

 private:
  std::array<unsigned char, kKeySize> bytes_{};
};

bool SodiumReady() { return sodium_init() >= 0; }

// Opens and checks the key file: a regular file of exactly the key size that
// belongs to this user and that nobody else may read or write. Opened
// without following links and without blocking, so a FIFO or device there
// is refused at once. Reads the key into *key when given. Empty when usable,
// else why not ("missing" when there is no file).
std::string CheckKeyFile(const fs::path& path, Key* key) {
  int fd = ::open(path.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return "missing";
    if (errno == ELOOP) return "a link, not a file";
    return std::string("cannot be opened: ") + std::strerror(errno);
  }
  struct stat st {};
  std::string why;
  if (::fstat(fd, &st) != 0)
    why = "cannot be examined";
  else if (!S_ISREG(st.st_mode))
    why = "not a regular file";
  else if (st.st_uid != ::geteuid())
    why = "owned by another user";
  else if ((st.st_mode & 077) != 0)
    why = "others may read or write it";
  else if (st.st_size != static_cast<off_t>(kKeySize))
    why = "not " + std::to_string(kKeySize) + " bytes long";
  else if (key && !ReadExactly(fd, key->data(), kKeySize))
    why = "cannot be read";
  ::close(fd);
  return why;
}

bool ReadKeyFile(const fs::path& path, Key* key) {
  return CheckKeyFile(path, key).empty();
}

// Makes a new key file. The key is written in full to a private temporary
// file and then linked to its name, which fails when another process got
// there first; either way the key on disk afterwards is the one to use.
void CreateKeyFile(const fs::path& path) {
  fs::path dir = path.parent_path();
  CreateFolderChain(dir.parent_path());
  ::mkdir(dir.c_str(), 0700);
  Key fresh;
  randombytes_buf(fresh.data(), kKeySize);
  std::string tmpl = (dir / "user.key.XXXXXX").string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return;
  bool ok = WriteAll(fd, fresh.data(), kKeySize) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok && ::link(tmpl.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    // No hard links on this file system: exclusive create in place instead.
    int out =
        ::open(path.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out >= 0) {
      bool written = WriteAll(out, fresh.data(), kKeySize) && ::fsync(out) == 0;
      if (::close(out) != 0) written = false;
      if (!written) ::unlink(path.c_str());
    }
  }
  ::unlink(tmpl.c_str());
}

bool LoadKey(bool create, Key* key) {
  fs::path path = UserKeyPath();
  if (path.empty()) return false;
  if (ReadKeyFile(path, key)) return true;
  if (!create) return false;
  // Only a missing file is replaced; a refused one stays refused.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) return false;
  CreateKeyFile(path);
  return ReadKeyFile(path, key);
}

std::vector<unsigned char> AssociatedData(std::string_view entropy,
                                          std::string_view description) {
  std::vector<unsigned char> ad;
  ad.reserve(5 + entropy.size() + description.size());
  ad.push_back(kBlobVersion);
  uint32_t n = static_cast<uint32_t>(entropy.size());
  for (int shift = 24; shift >= 0; shift -= 8)
    ad.push_back(static_cast<unsigned char>(n >> shift));
  ad.insert(ad.end(), entropy.begin(), entropy.end());
  ad.insert(ad.end(), description.begin(), description.end());
  return ad;
}

}  // namespace

std::string KeyFileProblem() {
  fs::path path = UserKeyPath();
  if (path.empty()) return "no home folder";
  std::string why = CheckKeyFile(path, nullptr);
  return why == "missing" ? std::string() : why;
}

fs::path UserKeyPath() {
  fs::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (xdg && xdg[0] == '/') {  // relative values are ignored, as XDG says
    base = xdg;
  } else if (home && home[0] == '/') {
    base = fs::path(home) / ".config";
  } else {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::array<char, 4096> buf{};
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) != 0 ||
        !found || !pw.pw_dir || pw.pw_dir[0] != '/')
      return {};
    base = fs::path(pw.pw_dir) / ".config";
  }
  return base / "vemobox" / "user.key";
}

std::string ProtectForUser(std::string_view payload, std::string_view entropy,
                           std::string_view description) {
  if (!SodiumReady()) return {};
  Key key;
  if (!LoadKey(/*create=*/true, &key)) return {};
  std::vector<unsigned char> ad = AssociatedData(entropy, description);
  std::string blob(1 + kNonceSize + payload.size() + kTagSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  out[0] = kBlobVersion;
  randombytes_buf(out + 1, kNonceSize);
  unsigned long long len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(
          out + 1 + kNonceSize, &len,
          reinterpret_cast<const unsigned char*>(payload.data()),
          payload.size(), ad.data(), ad.size(), nullptr, out + 1,
          key.data()) != 0)
    return {};
  blob.resize(1 + kNonceSize + len);
  return blob;
}

std::string UnprotectForUser(std::string_view blob, std::string_view entropy,
                             std::string_view description) {
  if (blob.size() < 1 + kNonceSize + kTagSize) return {};
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  if (in[0] != kBlobVersion || !SodiumReady()) return {};
  Key key;
  if (!LoadKey(/*create=*/false, &key)) return {};
  std::vector<unsigned char> ad = AssociatedData(entropy, description);
  const size_t cipher_size = blob.size() - 1 - kNonceSize;
  std::string payload(cipher_size - kTagSize, '\0');
  unsigned long long len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(payload.data()), &len, nullptr,
          in + 1 + kNonceSize, cipher_size, ad.data(), ad.size(), in + 1,
          key.data()) != 0)
    return {};
  payload.resize(len);
  return payload;
}

}  // namespace box::platform
