// SPDX-License-Identifier: MIT
// Installer signatures: Ed25519 (libsodium) over the installer's bytes
// followed by the version text, so a signed installer cannot be passed off
// as another version. Keys and signatures travel in standard base64.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace box {

// True when sig (base64, 64 bytes) is public_key's (base64, 32 bytes)
// signature over the file's bytes followed by `version`. Anything malformed
// or unreadable is false. Reads the whole file; may run on any thread.
bool VerifyInstallerSignature(const std::filesystem::path& file,
                              std::string_view version,
                              std::string_view sig_b64,
                              std::string_view public_key_b64);

// The same over bytes in memory.
bool VerifyInstallerSignatureOver(std::string_view bytes,
                                  std::string_view version,
                                  std::string_view sig_b64,
                                  std::string_view public_key_b64);

// Signs bytes + version with a base64 secret key (64 bytes); base64 of the
// signature, empty when the key is malformed.
std::string SignInstaller(std::string_view bytes, std::string_view version,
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
