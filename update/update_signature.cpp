// SPDX-License-Identifier: MIT
#include "update/update_signature.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <string>

#include "base/base64.h"
#include "platform/file_io.h"
#include "platform/files.h"

namespace box {

namespace {

bool SodiumReady() {
  // The function-local static runs sodium_init once. Its result of 1 (already initialized) counts
  // as ready, like 0; only a negative result fails every libsodium entry point below.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool VerifyMessage(std::string_view message, std::string_view sig_b64,
                   std::string_view public_key_b64) {
  if (!SodiumReady()) return false;
  std::string sig, key;
  // Both texts must decode to exactly crypto_sign_BYTES (64) and crypto_sign_PUBLICKEYBYTES (32)
  // bytes, so a wrong-length key or signature fails before any verification.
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

// EVP_MD_CTX_new may return null. Reset then leaves ok_ false, so Add does nothing and Finish
// returns empty.
Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) { Reset(); }

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::Reset() {
  // ok_ stays true only while every library step since the last Reset has succeeded; one failed
  // Add latches it false.
  ok_ = ctx_ && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) == 1;
}

void Sha256::Add(const void* data, size_t size) {
  if (ok_ && size > 0) ok_ = EVP_DigestUpdate(ctx_, data, size) == 1;
}

std::string Sha256::Finish() {
  std::string digest(kInstallerDigestBytes, '\0');
  unsigned int size = 0;
  const bool done =
      ok_ &&
      EVP_DigestFinal_ex(ctx_, reinterpret_cast<unsigned char*>(digest.data()),
                         &size) == 1 &&
      size == kInstallerDigestBytes;
  // Clearing ok_ after finalizing makes later Add and Finish calls no-ops until Reset
  // reinitializes the context.
  ok_ = false;
  // An empty digest marks failure. Verification then rejects it because its size is not
  // kInstallerDigestBytes.
  if (!done) digest.clear();
  return digest;
}

bool DecodeBase64Exact(std::string_view text, size_t size, std::string* out) {
  if (!SodiumReady()) return false;
  // One spare byte lets an input that decodes to size+1 bytes succeed and be caught by the length
  // check. Longer input makes the call fail outright.
  std::string bytes(size + 1, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // A null ignore set allows no skipped characters, and the original variant requires padding, so
  // a 64-byte signature must be exactly 88 characters ending in "==".
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()),
                        bytes.size(), text.data(), text.size(), nullptr, &len,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  // With end requested, decoding may stop early at an invalid character and still succeed, so
  // trailing text is rejected here.
  if (end != text.data() + text.size() || len != size) return false;
  bytes.resize(len);
  *out = std::move(bytes);
  return true;
}

std::string InstallerDigest(std::string_view bytes) {
  Sha256 hash;
  hash.Add(bytes.data(), bytes.size());
  return hash.Finish();
}

std::string InstallerFileDigest(const std::filesystem::path& file) {
  // A FIFO or device in the installer's place is refused, never waited on.
  const int fd = OpenRegularFile(file, O_RDONLY);
  if (fd < 0) return "";
  std::string digest;
  {
    Sha256 hash;
    std::string buffer(1 << 20, '\0');
    for (;;) {
      const int64_t n = platform::ReadSome(fd, buffer.data(), buffer.size());
      // A read error leaves digest empty. An empty file instead reaches end of file at once and
      // yields the 32-byte digest of no bytes.
      if (n < 0) break;
      if (n == 0) {
        digest = hash.Finish();
        break;
      }
      hash.Add(buffer.data(), static_cast<size_t>(n));
    }
  }
  platform::CloseFile(fd);
  return digest;
}

std::string SignedUpdateMessage(std::string_view version,
                                std::string_view digest) {
  std::string message("vemo-box-update", 15);
  message += '\0';
  // The length prefix fixes where the version ends. For "1.2" the message continues "3" NUL "1.2"
  // NUL and then the fixed 32 digest bytes.
  message += std::to_string(version.size());
  message += '\0';
  message += version;
  message += '\0';
  message += digest;
  return message;
}

bool VerifyInstallerDigest(std::string_view digest, std::string_view version,
                           std::string_view sig_b64,
                           std::string_view public_key_b64) {
  // The size check rejects the empty digest of an unreadable file before the message is built.
  return digest.size() == kInstallerDigestBytes &&
         VerifyMessage(SignedUpdateMessage(version, digest), sig_b64,
                       public_key_b64);
}

bool VerifyInstallerSignature(const std::filesystem::path& file,
                              std::string_view version,
                              std::string_view sig_b64,
                              std::string_view public_key_b64) {
  return VerifyInstallerDigest(InstallerFileDigest(file), version, sig_b64,
                               public_key_b64);
}

bool VerifyInstallerSignatureOver(std::string_view bytes,
                                  std::string_view version,
                                  std::string_view sig_b64,
                                  std::string_view public_key_b64) {
  return VerifyInstallerDigest(InstallerDigest(bytes), version, sig_b64,
                               public_key_b64);
}

std::string SignInstaller(std::string_view bytes, std::string_view version,
                          std::string_view secret_key_b64) {
  return SignInstallerDigest(InstallerDigest(bytes), version, secret_key_b64);
}

std::string SignInstallerDigest(std::string_view digest,
                                std::string_view version,
                                std::string_view secret_key_b64) {
  if (!SodiumReady() || digest.size() != kInstallerDigestBytes) return "";
  std::string key;
  if (!DecodeBase64Exact(secret_key_b64, crypto_sign_SECRETKEYBYTES, &key))
    return "";
  const std::string message = SignedUpdateMessage(version, digest);
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(
      sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
      message.size(), reinterpret_cast<const unsigned char*>(key.data()));
  // Only the decoded secret key is wiped; the signed message holds nothing secret.
  sodium_memzero(key.data(), key.size());
  return Base64Encode(sig, sizeof sig);
}

UpdateKeyPair NewUpdateKeyPair() {
  UpdateKeyPair pair;
  // When libsodium cannot start, both keys come back as empty strings.
  if (!SodiumReady()) return pair;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  pair.public_key = Base64Encode(pk, sizeof pk);
  pair.secret_key = Base64Encode(sk, sizeof sk);
  // The raw secret key is wiped once encoded, leaving only its base64 form in pair.secret_key.
  sodium_memzero(sk, sizeof sk);
  return pair;
}

}  // namespace box
