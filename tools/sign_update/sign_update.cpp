// SPDX-License-Identifier: MIT
// Signs update installers for a site. The secret key stays with the site's
// operator (never in the repository); the public key goes into the site file
// as "update_key".
//   sign_update keygen SECRET_FILE        new pair; secret to the file (0600),
//                                         public key (base64) to stdout
//   sign_update pubkey SECRET_FILE        public key of a secret key file
//   sign_update sign SECRET_FILE INSTALLER VERSION
//                                         base64 signature to stdout, over
//                                         "vemo-box-update" NUL len(VERSION)
//                                         NUL VERSION NUL SHA-256(INSTALLER)
//   sign_update verify PUBLIC_KEY INSTALLER VERSION SIGNATURE
//                                         exit 0 when the signature holds
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/base64.h"
#include "platform/files.h"
#include "update/update_signature.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: sign_update keygen SECRET_FILE\n"
               "       sign_update pubkey SECRET_FILE\n"
               "       sign_update sign SECRET_FILE INSTALLER VERSION\n"
               "       sign_update verify PUBLIC_KEY INSTALLER VERSION SIG\n");
  return 64;
}

bool ReadSecret(const char* path, std::string* secret) {
  std::string text;
  if (!box::ReadFileBytes(path, &text)) {
    std::fprintf(stderr, "sign_update: cannot read %s\n", path);
    return false;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  std::string bytes;
  if (!box::DecodeBase64Exact(text, crypto_sign_SECRETKEYBYTES, &bytes)) {
    std::fprintf(stderr, "sign_update: %s holds no secret key\n", path);
    return false;
  }
  sodium_memzero(bytes.data(), bytes.size());
  *secret = text;
  return true;
}

std::string PublicOf(const std::string& secret_b64) {
  std::string sk;
  box::DecodeBase64Exact(secret_b64, crypto_sign_SECRETKEYBYTES, &sk);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_ed25519_sk_to_pk(
      pk, reinterpret_cast<const unsigned char*>(sk.data()));
  sodium_memzero(sk.data(), sk.size());
  return box::Base64Encode(pk, sizeof pk);
}

int Keygen(const char* path) {
  box::UpdateKeyPair pair = box::NewUpdateKeyPair();
  if (pair.secret_key.empty()) return 1;
  // O_EXCL: an existing key is never overwritten by accident.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "sign_update: cannot create %s (exists?)\n", path);
    return 1;
  }
  std::string line = pair.secret_key + "\n";
  bool ok = ::write(fd, line.data(), line.size()) ==
            static_cast<ssize_t>(line.size());
  ok = ::close(fd) == 0 && ok;
  sodium_memzero(line.data(), line.size());
  if (!ok) {
    std::fprintf(stderr, "sign_update: cannot write %s\n", path);
    return 1;
  }
  std::printf("%s\n", pair.public_key.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  if (argc < 3) return Usage();
  std::string command = argv[1];
  if (command == "keygen" && argc == 3) return Keygen(argv[2]);
  if (command == "pubkey" && argc == 3) {
    std::string secret;
    if (!ReadSecret(argv[2], &secret)) return 1;
    std::printf("%s\n", PublicOf(secret).c_str());
    return 0;
  }
  if (command == "sign" && argc == 5) {
    std::string secret;
    if (!ReadSecret(argv[2], &secret)) return 1;
    // The installer is hashed as it is read, never held whole.
    const std::string digest = box::InstallerFileDigest(argv[3]);
    if (digest.empty()) {
      std::fprintf(stderr, "sign_update: cannot read %s\n", argv[3]);
      sodium_memzero(secret.data(), secret.size());
      return 1;
    }
    std::string sig = box::SignInstallerDigest(digest, argv[4], secret);
    sodium_memzero(secret.data(), secret.size());
    if (sig.empty()) return 1;
    std::printf("%s\n", sig.c_str());
    return 0;
  }
  if (command == "verify" && argc == 6) {
    bool ok = box::VerifyInstallerSignature(argv[3], argv[4], argv[5], argv[2]);
    std::fprintf(stderr, "sign_update: signature %s\n", ok ? "ok" : "BAD");
    return ok ? 0 : 1;
  }
  return Usage();
}
