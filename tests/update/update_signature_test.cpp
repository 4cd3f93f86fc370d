// SPDX-License-Identifier: MIT
#include "update/update_signature.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/temp_dir.h"

namespace box {
namespace {

using test::TempDir;
using test::WriteAll;

// Every case goes through both the file-reading verifier and the in-memory one, so the two must
// agree. The cases cover changed bytes, a changed version, a wrong key, a damaged signature text,
// and bytes moved across the border between file and version.
TEST(UpdateSignatureTest, AcceptsOnlyTheSignedBytesAndVersion) {
  TempDir tmp;
  UpdateKeyPair key = NewUpdateKeyPair();
  UpdateKeyPair other = NewUpdateKeyPair();
  const std::string bytes = "installer\0bytes\n" + std::string(1000, 'x');
  const std::string sig = SignInstaller(bytes, "1.0.1", key.secret_key);
  ASSERT_FALSE(sig.empty());
  // Same bytes and version but signed by the other key, so it must fail under key.public_key.
  const std::string foreign = SignInstaller(bytes, "1.0.1", other.secret_key);
  // A genuine 1.11 whose bytes are moved into the version: with bytes and
  // version simply run together, B + "1." as "11" read the same as B as
  // "1.11".
  const std::string sig_1_11 = SignInstaller(bytes, "1.11", key.secret_key);

  struct Case {
    std::string file;
    std::string version;
    std::string sig;
    std::string public_key;
    bool ok;
  };
  // The last case appends a NUL to "1.11" and must fail, so the version is taken whole, embedded
  // NUL included, and not cut at the first zero byte.
  const Case cases[] = {
      {bytes, "1.0.1", sig, key.public_key, true},
      {bytes, "1.0.2", sig, key.public_key, false},  // replayed as newer
      {bytes + "y", "1.0.1", sig, key.public_key, false},
      {bytes.substr(1), "1.0.1", sig, key.public_key, false},
      {bytes, "1.0.1", sig, other.public_key, false},
      {bytes, "1.0.1", foreign, key.public_key, false},
      {bytes, "1.0.1", "", key.public_key, false},
      {bytes, "1.0.1", sig, "", false},
      {bytes, "1.0.1", sig + "\n", key.public_key, false},
      {bytes, "1.0.1", sig.substr(0, sig.size() - 4), key.public_key, false},
      {bytes, "1.0.1", "!!" + sig.substr(2), key.public_key, false},
      {bytes, "1.0.1", sig, key.public_key.substr(4), false},
      {bytes, "1.0.1", sig, key.secret_key, false},
      {bytes, "1.11", sig_1_11, key.public_key, true},
      {bytes + "1.", "11", sig_1_11, key.public_key, false},
      {bytes + "1.1", "1", sig_1_11, key.public_key, false},
      {bytes.substr(0, bytes.size() - 1), "x1.11", sig_1_11, key.public_key,
       false},
      {bytes, std::string("1.11\0", 5), sig_1_11, key.public_key, false},
  };
  // Each case gets its own file, f0, f1 and so on, so no case can read bytes left by another.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    auto file = tmp / ("f" + std::to_string(i));
    WriteAll(file, c.file);
    EXPECT_EQ(VerifyInstallerSignature(file, c.version, c.sig, c.public_key),
              c.ok)
        << "case " << i;
    EXPECT_EQ(
        VerifyInstallerSignatureOver(c.file, c.version, c.sig, c.public_key),
        c.ok)
        << "case " << i;
  }
  // A missing path and a directory must both give false.
  EXPECT_FALSE(
      VerifyInstallerSignature(tmp / "missing", "1.0.1", sig, key.public_key));
  EXPECT_FALSE(VerifyInstallerSignature(tmp.path(), "1.0.1", sig,
                                        key.public_key));  // a folder
  // Passing the public key where the secret key belongs yields an empty signature.
  EXPECT_EQ(SignInstaller(bytes, "1.0.1", key.public_key), "");
}

// The signed message is pinned: the signing tool of every operator makes
// exactly this.
TEST(UpdateSignatureTest, MessageNamesTheVersionAndTheDigest) {
  // InstallerDigest returns the 32 raw digest bytes, not hex text.
  const std::string digest = InstallerDigest("abc");
  ASSERT_EQ(digest.size(), 32u);
  // SHA-256("abc") begins ba7816bf and ends f20015ad.
  EXPECT_EQ(static_cast<unsigned char>(digest[0]), 0xba);
  EXPECT_EQ(static_cast<unsigned char>(digest[31]), 0xad);
  // The layout is the tag, NUL, the version length in decimal, NUL, the version, NUL, then the raw
  // digest. For "1.0.1" that is 15+1+1+1+5+1 = 24 bytes before the digest. The length field is why
  // the "1." + "11" case above cannot pass as "1.11".
  EXPECT_EQ(SignedUpdateMessage("1.0.1", digest),
            std::string("vemo-box-update\0"
                        "5\0"
                        "1.0.1\0",
                        24) +
                digest);
  // An empty version still has its length field "0" and both NULs: 15+1+1+1+0+1 = 19 bytes.
  EXPECT_EQ(SignedUpdateMessage("", digest), std::string("vemo-box-update\0"
                                                         "0\0"
                                                         "\0",
                                                         19) +
                                                 digest);
  TempDir tmp;
  WriteAll(tmp / "f", "abc");
  // The file digest equals the digest of its contents; a missing path or a directory gives an
  // empty string.
  EXPECT_EQ(InstallerFileDigest(tmp / "f"), digest);
  EXPECT_EQ(InstallerFileDigest(tmp / "missing"), "");
  EXPECT_EQ(InstallerFileDigest(tmp.path()), "");
}

// Runs a shell command and returns its standard output with trailing newlines stripped; *status
// receives pclose's wait status, which is 0 on a clean exit.
std::string RunTool(const std::string& command, int* status) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  *status = pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(UpdateSignatureTest, SigningToolMakesSignaturesTheBoxAccepts) {
  TempDir tmp;
  // The single quotes keep a tool path that contains spaces as one shell word.
  const std::string tool = std::string("'") + BOX_SIGN_UPDATE + "'";
  const std::string secret = (tmp / "site.key").string();
  int status = 0;
  // keygen writes the secret key file and prints the matching public key.
  std::string public_key = RunTool(tool + " keygen '" + secret + "'", &status);
  ASSERT_EQ(status, 0);
  // pubkey must derive the same public key again from the saved file.
  EXPECT_EQ(RunTool(tool + " pubkey '" + secret + "'", &status), public_key);
  // An existing key is never overwritten.
  RunTool(tool + " keygen '" + secret + "' 2>/dev/null", &status);
  EXPECT_NE(status, 0);

  WriteAll(tmp / "setup.exe", "the installer");
  std::string sig = RunTool(tool + " sign '" + secret + "' '" +
                                (tmp / "setup.exe").string() + "' 1.0.1",
                            &status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(
      VerifyInstallerSignature(tmp / "setup.exe", "1.0.1", sig, public_key));
  // The tool's own verify command must reject a signature replayed under another version, as the
  // box does; stderr is discarded.
  RunTool(tool + " verify " + public_key + " '" + (tmp / "setup.exe").string() +
              "' 1.0.2 " + sig + " 2>/dev/null",
          &status);
  EXPECT_NE(status, 0);
}

}  // namespace
}  // namespace box
