// SPDX-License-Identifier: MIT
#include "update/update_signature.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace box {

namespace {

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string EncodeBase64(const unsigned char* bytes, size_t size) {
  std::string out(
      sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size,
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// The file followed by `tail`, as one span of memory: the file is mapped
// privately over a reserved region, so its bytes are never copied and the
// tail lands right after them (in the zero-filled rest of the file's last
// page, a private copy, or in the anonymous pages behind it).
class MappedMessage {
 public:
  MappedMessage(const std::filesystem::path& path, std::string_view tail) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      size_ = static_cast<size_t>(st.st_size) + tail.size();
      length_ = size_ == 0 ? 1 : size_;
      void* region = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (region != MAP_FAILED) {
        base_ = static_cast<char*>(region);
        bool mapped = st.st_size == 0 ||
                      ::mmap(base_, static_cast<size_t>(st.st_size),
                             PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED,
                             fd, 0) != MAP_FAILED;
        if (mapped) {
          std::memcpy(base_ + st.st_size, tail.data(), tail.size());
          ok_ = true;
        }
      }
    }
    ::close(fd);
  }
  ~MappedMessage() {
    if (base_) ::munmap(base_, length_);
  }
  MappedMessage(const MappedMessage&) = delete;
  MappedMessage& operator=(const MappedMessage&) = delete;

  bool ok() const { return ok_; }
  std::string_view view() const { return {base_, size_}; }

 private:
  char* base_ = nullptr;
  size_t size_ = 0;
  size_t length_ = 0;
  bool ok_ = false;
};

bool VerifyMessage(std::string_view message, std::string_view sig_b64,
                   std::string_view public_key_b64) {
  if (!SodiumReady()) return false;
  std::string sig, key;
  if (!DecodeBase64Exact(sig_b64, crypto_sign_BYTES, &sig) ||
      !DecodeBase64Exact(public_key_b64, crypto_sign_PUBLICKEYBYTES, &key))
    return false;
  return crypto_sign_verify_detached(
             reinterpret_cast<const unsigned char*>(sig.data()),
             reinterpret_cast<const unsigned char*>(message.data()),
             message.size(),
             reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

}  // namespace

bool DecodeBase64Exact(std::string_view text, size_t size, std::string* out) {
  if (!SodiumReady()) return false;
  std::string bytes(size + 1, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()),
                        bytes.size(), text.data(), text.size(), nullptr, &len,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  if (end != text.data() + text.size() || len != size) return false;
  bytes.resize(len);
  *out = std::move(bytes);
  return true;
}

bool VerifyInstallerSignature(const std::filesystem::path& file,
                              std::string_view version,
                              std::string_view sig_b64,
                              std::string_view public_key_b64) {
  MappedMessage message(file, version);
  return message.ok() && VerifyMessage(message.view(), sig_b64, public_key_b64);
}

bool VerifyInstallerSignatureOver(std::string_view bytes,
                                  std::string_view version,
                                  std::string_view sig_b64,
                                  std::string_view public_key_b64) {
  std::string message(bytes);
  message += version;
  return VerifyMessage(message, sig_b64, public_key_b64);
}

std::string SignInstaller(std::string_view bytes, std::string_view version,
                          std::string_view secret_key_b64) {
  if (!SodiumReady()) return "";
  std::string key;
  if (!DecodeBase64Exact(secret_key_b64, crypto_sign_SECRETKEYBYTES, &key))
    return "";
  std::string message(bytes);
  message += version;
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(
      sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
      message.size(), reinterpret_cast<const unsigned char*>(key.data()));
  sodium_memzero(key.data(), key.size());
  return EncodeBase64(sig, sizeof sig);
}

UpdateKeyPair NewUpdateKeyPair() {
  UpdateKeyPair pair;
  if (!SodiumReady()) return pair;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  pair.public_key = EncodeBase64(pk, sizeof pk);
  pair.secret_key = EncodeBase64(sk, sizeof sk);
  sodium_memzero(sk, sizeof sk);
  return pair;
}

}  // namespace box
