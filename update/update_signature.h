// SPDX-License-Identifier: MIT
// Installer signatures: Ed25519 (libsodium) over one message that names
// what is signed, the version and the installer's SHA-256:
//   "vemo-box-update" NUL <decimal length of version> NUL <version> NUL
//   <SHA-256 of the installer bytes, 32 raw bytes>
// so a signed installer cannot be passed off as another version, whatever
// bytes are added to it. Keys and signatures travel in standard base64.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace box {

// SHA-256 over bytes that come in pieces. OpenSSL's, which uses the
// processor's SHA instructions where it has them (1.6 GB/s here, against
// 1 GB/s for SHA-512), so that a download is hashed as fast as it arrives.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Starts over, as if nothing had been added.
  void Reset();
  void Add(const void* data, size_t size);
  // 32 raw bytes of everything added since the start; empty when the
  // library failed. Reset() before adding again.
  std::string Finish();

 private:
  evp_md_ctx_st* ctx_;
  bool ok_ = false;
};

// SHA-256 digests, 32 raw bytes; the file's is empty when it cannot be read.
inline constexpr size_t kInstallerDigestBytes = 32;
std::string InstallerDigest(std::string_view bytes);
std::string InstallerFileDigest(const std::filesystem::path& file);
// The signed message for a version and an installer digest.
std::string SignedUpdateMessage(std::string_view version,
                                std::string_view digest);

// True when sig (base64, 64 bytes) is public_key's (base64, 32 bytes)
// signature over the message for `version` and this digest.
bool VerifyInstallerDigest(std::string_view digest, std::string_view version,
                           std::string_view sig_b64,
                           std::string_view public_key_b64);

// The same for a file's bytes. Anything malformed or unreadable is false.
// Reads the whole file; may run on any thread.
bool VerifyInstallerSignature(const std::filesystem::path& file,
                              std::string_view version,
                              std::string_view sig_b64,
                              std::string_view public_key_b64);

// The same over bytes in memory.
bool VerifyInstallerSignatureOver(std::string_view bytes,
                                  std::string_view version,
                                  std::string_view sig_b64,
                                  std::string_view public_key_b64);

// Signs the message for bytes and version with a base64 secret key (64
// bytes); base64 of the signature, empty when the key is malformed.
std::string SignInstaller(std::string_view bytes, std::string_view version,
                          std::string_view secret_key_b64);
// The same for an installer's digest (InstallerFileDigest).
std::string SignInstallerDigest(std::string_view digest,
                                std::string_view version,
                                std::string_view secret_key_b64);

// A fresh key pair, both in base64.
struct UpdateKeyPair {
  std::string public_key;
  std::string secret_key;
};
UpdateKeyPair NewUpdateKeyPair();

// Strict base64 (standard alphabet, padding required): the bytes, or nothing
// when the text is not exactly `size` bytes of valid base64.
bool DecodeBase64Exact(std::string_view text, size_t size, std::string* out);

}  // namespace box
