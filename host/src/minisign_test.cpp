/*
 * Checks the minisign parsers and the file verification against keys and signatures produced by
 * the real command-line tool. The suite setup creates two key pairs, one package and its two
 * signatures once, in a temporary folder that the tests share. Tests that need a changed package
 * write it under a new name, so the shared files stay intact and the order of the tests does not
 * matter. The `verify` helper wraps the signature in Base64 first, so those checks also pass
 * through the unwrapping step.
 */
#include "minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <vector>

#include "test_support.h"

namespace tendalia::host {
namespace {

using testing::read_file;
using testing::run;
using testing::TempDir;
using testing::write_file;

// The encoded length from libsodium counts a terminating zero, which the last step drops: three
// bytes need 5 characters of room and leave a string of 4.
std::string base64(const std::string& text) {
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Keys and signatures made by the real minisign tool, as the release script makes them.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Fails before the folder is allocated, so `dir_` is still null at teardown, where deleting it
    // does nothing.
    ASSERT_STRNE(TENDALIA_MINISIGN, "") << "minisign (Debian package minisign) is needed to make test signatures";
    dir_ = new TempDir();
    const std::string tool = TENDALIA_MINISIGN;
    for (const char* name : {"release", "other"}) {
      // -W makes keys without a password, so neither this step nor the signing below stops to ask
      // for one.
      run(tool + " -G -W -p " + path(std::string(name) + ".pub") + " -s " + path(std::string(name) + ".key") +
          " >/dev/null 2>&1");
    }
    // The explicit length keeps the zero byte inside the literal, and 17 includes its terminator.
    // With 100017 bytes in total, the package exceeds the verifier's 65536-byte buffer, so reading
    // takes more than one round.
    write_file(*dir_ / "package.tar.gz", std::string("package bytes\0\x01\xff", 17) + std::string(100000, 'x'));
    // Prehashed (the tool's default) and plain (its -l legacy mode) signatures of the same package.
    run(tool + " -S -s " + path("release.key") + " -m " + path("package.tar.gz") + " -x " + path("hashed.minisig") +
        " -t 'tendalia 0.2.6' >/dev/null 2>&1");
    run(tool + " -S -l -s " + path("release.key") + " -m " + path("package.tar.gz") + " -x " + path("plain.minisig") +
        " -t 'tendalia 0.2.6' >/dev/null 2>&1");
  }
  static void TearDownTestSuite() { delete dir_; }

  static std::string path(const std::string& name) { return (*dir_ / name).string(); }
  static std::string text(const std::string& name) { return read_file(*dir_ / name); }

  // Encodes the key file once more, which is the form a build setting holds.
  static MinisignPublicKey release_key() { return parse_minisign_public_key(base64(text("release.pub"))); }

  static void verify(const MinisignPublicKey& key, const std::string& signature_text, const std::string& file) {
    verify_minisign_file(key, parse_minisign_signature(base64(signature_text)), *dir_ / file);
  }

  // Static because the suite-wide setup and teardown run without a test object.
  static TempDir* dir_;
};
TempDir* Minisign::dir_ = nullptr;

TEST_F(Minisign, AcceptsTheSignedPackageInBothForms) {
  for (const char* signature : {"hashed.minisig", "plain.minisig"}) {
    EXPECT_NO_THROW(verify(release_key(), text(signature), "package.tar.gz")) << signature;
  }
  // Confirms that the tool really made one signature of each kind. Otherwise the loops over both
  // files could exercise the same branch twice.
  EXPECT_TRUE(parse_minisign_signature(text("hashed.minisig")).prehashed);
  EXPECT_FALSE(parse_minisign_signature(text("plain.minisig")).prehashed);
}

TEST_F(Minisign, ReadsTheKeyAsSettingFileOrKeyLine) {
  const auto from_setting = release_key();
  const auto from_file = parse_minisign_public_key(text("release.pub"));
  const std::string file = text("release.pub");
  // Drops the comment line with its newline. The newline after the key stays and is left to the
  // parser to trim.
  const std::string key_line = file.substr(file.find('\n') + 1);
  const auto from_line = parse_minisign_public_key(key_line);
  EXPECT_EQ(from_setting.key, from_file.key);
  EXPECT_EQ(from_setting.key, from_line.key);
  EXPECT_EQ(from_setting.key_id, from_line.key_id);
  // In order: no bytes at all, Base64 that is too short for a key, a comment with no key line
  // after it, and a key line that decodes to 2 bytes instead of 42.
  for (const char* bad : {"", "bm90IGEga2V5", "untrusted comment: x\n", "untrusted comment: x\nRWQ=\n"}) {
    EXPECT_THROW(parse_minisign_public_key(bad), SignatureError) << bad;
  }
}

TEST_F(Minisign, RefusesATamperedPackage) {
  std::string bytes = read_file(*dir_ / "package.tar.gz");
  // Flips one bit in the run of 'x', turning it into 'y', so the length is unchanged and only the
  // content can give it away.
  bytes[5000] ^= 0x01;
  write_file(*dir_ / "tampered.tar.gz", bytes);
  // An extra byte at the end must be noticed too, which shows that the file is read to its end.
  write_file(*dir_ / "longer.tar.gz", read_file(*dir_ / "package.tar.gz") + "!");
  for (const char* signature : {"hashed.minisig", "plain.minisig"}) {
    for (const char* file : {"tampered.tar.gz", "longer.tar.gz"}) {
      EXPECT_THROW(verify(release_key(), text(signature), file), SignatureError) << signature << " " << file;
    }
  }
}

TEST_F(Minisign, RefusesAnotherKey) {
  const auto other = parse_minisign_public_key(text("other.pub"));
  // The two key pairs carry their own ids, so this normally stops at the id comparison, before any
  // cryptography.
  EXPECT_THROW(verify(other, text("hashed.minisig"), "package.tar.gz"), SignatureError);
  // Same key id, different key: the signature itself must fail, not only the id comparison.
  auto impostor = other;
  impostor.key_id = release_key().key_id;
  for (const char* signature : {"hashed.minisig", "plain.minisig"}) {
    EXPECT_THROW(verify(impostor, text(signature), "package.tar.gz"), SignatureError) << signature;
  }
}

TEST_F(Minisign, RefusesAnAlteredTrustedComment) {
  for (const char* signature : {"hashed.minisig", "plain.minisig"}) {
    std::string altered = text(signature);
    const auto at = altered.find("tendalia 0.2.6");
    ASSERT_NE(at, std::string::npos);
    // The replacement has the same 14 characters and the package signature stays valid, so only
    // the global signature can fail.
    altered.replace(at, 14, "tendalia 9.9.9");
    try {
      verify(release_key(), altered, "package.tar.gz");
      ADD_FAILURE() << "accepted an altered trusted comment";
    } catch (const SignatureError& error) {
      // The exact message matters: every refusal has the same exception type, and this text shows
      // that the comment check was the one that refused.
      EXPECT_STREQ(error.what(), "the signature's trusted comment was altered");
    }
  }
}

TEST_F(Minisign, RefusesMalformedSignatures) {
  const std::string good = text("hashed.minisig");
  // The last entry has four lines with the right prefixes, but its signature line decodes to 2
  // bytes, so it is refused by the 74-byte check before the global signature is looked at.
  const std::vector<std::string> bad{"", "c2lnbmF0dXJl", good.substr(0, good.find("trusted comment")),
                                     "untrusted comment: a\nRUQ=\ntrusted comment: b\nAAAA\n"};
  for (const auto& signature : bad) EXPECT_THROW(parse_minisign_signature(signature), SignatureError) << signature;
}

}  // namespace
}  // namespace tendalia::host
