// Base64, UUIDs, UTF-8 helpers and temporary files.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/temp_file.h"
#include "common/utf8.h"
#include "common/uuid.h"

namespace morvix {
namespace {

// The last row builds its string with an explicit length of 3, because a plain literal would end
// at the zero byte. Its bytes ff fe 00 encode to "//4A", so the row covers the slash of the
// standard alphabet as well as a zero byte in the data.
TEST(Base64Test, EncodesAndDecodesPadded) {
  const struct {
    std::string raw;
    const char* text;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.raw), c.text);
    auto back = Base64Decode(c.text);
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(std::string(back->begin(), back->end()), c.raw);
  }
  // Line breaks inside the text are skipped: the eight characters left, "Zm9vYg==", decode to the
  // four bytes of "foob".
  auto wrapped = Base64Decode("Zm9v\r\nYg==");
  ASSERT_TRUE(wrapped.has_value());
  EXPECT_EQ(wrapped->size(), 4u);
}

// The offset in each error is where reading had to stop. Short padding is reported at the first
// "=" ("Zg=" at 2), missing padding at the end of the text ("Zg" at 2), and anything after
// complete padding at its first byte ("Zg==Zg==" at 4). The URL alphabet's "-" is refused.
TEST(Base64Test, RejectsBadInput) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"Zg=", "illegal base64 data at input byte 2"},
      {"Zg", "illegal base64 data at input byte 2"},
      {"Z===", "illegal base64 data at input byte 1"},
      {"Zm9v!", "illegal base64 data at input byte 4"},
      {"Zg==Zg==", "illegal base64 data at input byte 4"},
      {"Zm-v", "illegal base64 data at input byte 2"},
  };
  for (const auto& c : cases) {
    auto r = Base64Decode(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().Text(), c.error) << c.text;
  }
}

TEST(UuidTest, RandomUuidsAreVersion4) {
  // The fixed 4 opening the third group is the version, and [89ab] opening the fourth holds the
  // variant, whose two top bits are 10. FullMatch also refuses upper case and extra text.
  const RE2 form(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  auto a = NewUuidV4();
  auto b = NewUuidV4();
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_TRUE(RE2::FullMatch(*a, form)) << *a;
  EXPECT_NE(*a, *b);
}

// A forked child never hands out the uuids its parent goes on to make.
TEST(UuidTest, ForkedChildMakesOtherUuids) {
  ASSERT_TRUE(NewUuidV4().has_value());  // the parent has random bytes ready
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it neither runs the remaining tests nor flushes output
  // buffers copied from the parent. If it gets no uuid it writes nothing, which the parent notices
  // as a read of 0 bytes instead of 36.
  if (child == 0) {
    auto uuid = NewUuidV4();
    const std::string text = uuid ? *uuid : "";
    _exit(write(fds[1], text.data(), text.size()) ==
                  static_cast<ssize_t>(text.size())
              ? 0
              : 1);
  }
  // With the parent's write end closed, the read below sees end of file if the child writes
  // nothing; left open, it would block forever.
  close(fds[1]);
  auto mine = NewUuidV4();
  ASSERT_TRUE(mine.has_value());
  char buffer[64] = {};
  const ssize_t n = read(fds[0], buffer, sizeof buffer);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(n, 36);
  EXPECT_NE(std::string(buffer, 36), *mine);
}

TEST(UuidTest, FormatsAndParses) {
  UuidBytes bytes;
  // Multiplying by 17 repeats a hex digit: 1 gives 0x11, 10 gives 0xaa and 15 gives 0xff, the
  // largest value a byte holds.
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i * 17);
  const std::string text = "00112233-4455-6677-8899-aabbccddeeff";
  EXPECT_EQ(FormatUuid(bytes), text);
  EXPECT_EQ(*UuidFromBytes(bytes), text);
  EXPECT_FALSE(UuidFromBytes(std::vector<uint8_t>(15)).has_value());
  for (const char* form : {"00112233-4455-6677-8899-AABBCCDDEEFF",
                           "{00112233-4455-6677-8899-aabbccddeeff}",
                           "urn:uuid:00112233-4455-6677-8899-aabbccddeeff",
                           "00112233445566778899aabbccddeeff"}) {
    auto parsed = ParseUuid(form);
    ASSERT_TRUE(parsed.has_value()) << form;
    EXPECT_EQ(*parsed, bytes) << form;
  }
  // One digit short, dashes in the wrong places although the 32 digits and the total length are
  // right, and a last character that is not hex.
  for (const char* bad : {"", "00112233-4455-6677-8899-aabbccddeef",
                          "0011223344-55-6677-8899-aabbccddeeff",
                          "00112233-4455-6677-8899-aabbccddeefg"}) {
    EXPECT_FALSE(ParseUuid(bad).has_value()) << bad;
  }
}

// Bytes that are not valid UTF-8 stop the trimming and are kept. In the row with e2 80, the start
// of characters such as U+2028, only the plain spaces around the two bytes go.
TEST(Utf8Test, TrimSpaceUsesUnicodeWhiteSpace) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r \u0085\u00a0", ""},
      {"\u1680\u2000\u200ax\u2028\u2029\u202f\u205f\u3000", "x"},
      {"\u200bx\u200b",
       "\u200bx\u200b"},  // zero width space is not white space
      {"\xff x \xff", "\xff x \xff"},
      {" \xe2\x80 ", "\xe2\x80"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

// ASCII runs are checked a word at a time: a bad byte or a character of
// several bytes at any place of a long text, around every word boundary.
TEST(Utf8Test, ValidatesEveryPlaceOfLongTexts) {
  for (size_t size : {7u, 8u, 31u, 32u, 33u, 70u}) {
    const std::string ascii(size, 'a');
    EXPECT_TRUE(IsValidUtf8(ascii)) << size;
    for (size_t at = 0; at < size; ++at) {
      std::string bad = ascii;
      bad[at] = '\xff';
      EXPECT_FALSE(IsValidUtf8(bad)) << size << " " << at;
      std::string cut = ascii;
      // The text grows by one byte. At the last place the sequence is cut off by the end of the
      // text, elsewhere by the "a" that follows.
      cut.replace(at, 1, "\xe2\x82");  // a sequence missing its last byte
      EXPECT_FALSE(IsValidUtf8(cut)) << size << " " << at;
      std::string wide = ascii;
      wide.replace(at, 1, "\xe2\x82\xac");  // the euro sign
      EXPECT_TRUE(IsValidUtf8(wide)) << size << " " << at;
    }
  }
}

TEST(Utf8Test, ValidatesRepairsAndCounts) {
  EXPECT_TRUE(IsValidUtf8("aé✓\U0001F600"));
  EXPECT_FALSE(IsValidUtf8("a\xff"));
  EXPECT_FALSE(IsValidUtf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(IsValidUtf8("\xf4\x90\x80\x80"));  // above U+10FFFF
  // The literal is split because "b" is a hex digit and would otherwise join the \xff escape. Each
  // stray byte becomes its own U+FFFD, so the unfinished e2 82 yields two.
  EXPECT_EQ(SanitizeUtf8("a\xff"
                         "b\xe2\x82"),
            "a\uFFFDb\uFFFD\uFFFD");
  // The stray byte counts as one rune, beside "a", the accented letter and the emoji.
  EXPECT_EQ(RuneCount("aé\xff\U0001F600"), 4u);
  EXPECT_EQ(DecodeRune("\U0001F600").rune, 0x1F600u);
  std::string out;
  AppendRune(out, 0xD800);
  EXPECT_EQ(out, "\uFFFD");
  EXPECT_TRUE(EqualFold("StatusID", "statusId"));
  EXPECT_TRUE(EqualFold("Straße", "STRASSE") == false);  // simple folding only
  // U+212A is the Kelvin sign, whose simple folding is the letter k.
  EXPECT_TRUE(EqualFold("\u212a", "k"));
  EXPECT_FALSE(EqualFold("abc", "ab"));
}

TEST(TempFileTest, CreatesPrivateFilesFromAPattern) {
  auto a = CreateTempFile("mrvx_", ".mrvx");
  auto b = CreateTempFile("mrvx_", ".mrvx");
  ASSERT_TRUE(a.has_value() && b.has_value());
  // The removers are set up before the checks, so the files go even when a later ASSERT returns
  // early.
  TempFileRemover remove_a{std::string(*a)};
  TempFileRemover remove_b{std::string(*b)};
  EXPECT_NE(*a, *b);
  const std::string dir = TempDir() + "/";
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(a->rfind(dir + "mrvx_", 0), 0u) << *a;
  EXPECT_EQ(a->substr(a->size() - 5), ".mrvx");
  // After the directory come the 5 characters of "mrvx_", 6 that are filled in, and the 5 of
  // ".mrvx".
  EXPECT_EQ(a->size(), dir.size() + 5 + 6 + 5);
  struct stat st;
  ASSERT_EQ(stat(a->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  EXPECT_FALSE(CreateTempFile("a/b", ".mrvx").has_value());
  EXPECT_FALSE(CreateTempFile("mrvx_", ".mrvx", "/nonexistent-dir-for-test")
                   .has_value());
}

TEST(TempFileTest, RemoverDeletesUnlessReleased) {
  const std::string kept = *CreateTempFile("keep_", "");
  const std::string dropped = *CreateTempFile("drop_", "");
  // The remover is given only the main path, yet it must also delete the files named after it with
  // these suffixes.
  for (const char* suffix : {"-journal", "-wal"}) {
    std::FILE* f = std::fopen((dropped + suffix).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  { TempFileRemover r{std::string(dropped)}; }
  EXPECT_NE(access((dropped + "-journal").c_str(), F_OK), 0);
  EXPECT_NE(access((dropped + "-wal").c_str(), F_OK), 0);
  {
    TempFileRemover r{std::string(kept)};
    // Release hands the path back and ends the remover's duty, so the file outlives the scope and
    // the test has to unlink it itself.
    EXPECT_EQ(r.Release(), kept);
  }
  EXPECT_NE(access(dropped.c_str(), F_OK), 0);
  EXPECT_EQ(access(kept.c_str(), F_OK), 0);
  unlink(kept.c_str());
}

}  // namespace
}  // namespace morvix
