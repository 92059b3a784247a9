// Native documents through the C interface: JSON, bytes with zero bytes in
// them, lookups that find nothing, refused input, and a saved file.
#include <string>

#include "host.h"
#include "saved_document.h"

namespace {

using host::Take;

// Each test works on the document doc_ of the base class; dir_ gives RoundTripThroughSavedFile the
// place for its file.
class NativeDocumentTest : public host::DocumentTest {
 protected:
  host::ScratchDir dir_;
};

// Finding nothing is an answer and not a failure: lookups give null, deletes still give 1, and the
// last check requires that none of these calls left an error.
TEST_F(NativeDocumentTest, NewDocumentHasNone) {
  EXPECT_EQ(Take(DocumentGetNativeDocuments(doc_)), "[]");
  EXPECT_EQ(DocumentGetFirstNativeDocument(doc_), nullptr);
  EXPECT_EQ(DocumentGetNativeDocumentByID(doc_, 1), nullptr);
  EXPECT_EQ(DocumentGetNativeDocumentByFilename(doc_, nullptr), nullptr);
  // The 7 can't be mistaken for an answer, so the 0 read below proves that the call sets the
  // length even when it finds no document.
  int length = 7;
  EXPECT_EQ(DocumentGetNativeDocumentData(doc_, 1, &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(DocumentDeleteAllNativeDocuments(doc_), 1);
  EXPECT_EQ(DocumentDeleteNativeDocument(doc_, 5), 1);
  EXPECT_NO_LAST_ERROR();
}

TEST_F(NativeDocumentTest, CreateReadAndDelete) {
  // The zero byte in third place would cut a copy made as a C string down to "%P", so the length 4
  // has to travel with the pointer.
  const char bytes[] = {'%', 'P', 0, 'F'};
  const uint32_t id = DocumentCreateNativeDocument(
      doc_, "scan<1>.pdf", "application/pdf", bytes, 4, nullptr);
  ASSERT_NE(id, 0u) << host::Last().message;
  const std::string json =
      R"({"checksum":"","filename":"scan\u003c1\u003e.pdf",)"
      R"("id":)" +
      std::to_string(id) + R"(,"mimeType":"application/pdf","size":4})";
  EXPECT_EQ(Take(DocumentGetNativeDocumentByID(doc_, id)), json);
  EXPECT_EQ(Take(DocumentGetFirstNativeDocument(doc_)), json);
  EXPECT_EQ(Take(DocumentGetNativeDocumentByFilename(doc_, "scan<1>.pdf")),
            json);
  EXPECT_EQ(Take(DocumentGetNativeDocuments(doc_)), "[" + json + "]");

  int length = -1;
  char* data = DocumentGetNativeDocumentData(doc_, id, &length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(length, 4);
  // Both strings are built with an explicit length; without it the comparison would end at the
  // zero byte and miss the F.
  EXPECT_EQ(std::string(data, 4), std::string(bytes, 4));
  EXPECT_EQ(data[4], '\0');
  FreeString(data);

  // Null data is accepted here because the length is 0; RefusedInput shows the same null refused
  // with length 3.
  const uint32_t second = DocumentCreateNativeDocument(
      doc_, "b.txt", "text/plain", nullptr, 0, "md5");
  ASSERT_NE(second, 0u);
  EXPECT_EQ(Take(DocumentGetNativeDocumentByID(doc_, second)),
            R"({"checksum":"md5","filename":"b.txt","id":)" +
                std::to_string(second) +
                R"(,"mimeType":"text/plain","size":0})");
  data = DocumentGetNativeDocumentData(doc_, second, &length);
  // An empty native document still gives a buffer to free, which keeps it apart from a missing
  // one, where the result is null.
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(length, 0);
  FreeString(data);

  // Deletes one of the two by id first, so that the delete of all still has the second to remove.
  EXPECT_EQ(DocumentDeleteNativeDocument(doc_, id), 1);
  EXPECT_EQ(DocumentGetNativeDocumentByID(doc_, id), nullptr);
  EXPECT_EQ(DocumentDeleteAllNativeDocuments(doc_), 1);
  EXPECT_EQ(Take(DocumentGetNativeDocuments(doc_)), "[]");
  EXPECT_NO_LAST_ERROR();
}

TEST_F(NativeDocumentTest, RefusedInput) {
  EXPECT_EQ(DocumentCreateNativeDocument(doc_, "a", "b", "x", -1, nullptr), 0u);
  EXPECT_LAST_ERROR(100, "length cannot be negative");
  EXPECT_EQ(DocumentCreateNativeDocument(doc_, "a", "b", nullptr, 3, nullptr),
            0u);
  EXPECT_LAST_ERROR(100, "data cannot be null");
  // No document has id 1, yet an error is reported, so the missing length pointer counts before
  // the lookup that would quietly find nothing.
  EXPECT_EQ(DocumentGetNativeDocumentData(doc_, 1, nullptr), nullptr);
  EXPECT_LAST_ERROR(100, "length pointer cannot be null");
  // A refused create must leave nothing behind, so the list is still empty.
  EXPECT_EQ(Take(DocumentGetNativeDocuments(doc_)), "[]");
}

// Native data is bytes, not a text: what is not UTF-8 comes back as it was
// stored, with the zero byte after the last one.
TEST_F(NativeDocumentTest, BytesThatAreNotUtf8ComeBackUnchanged) {
  std::string every_byte;
  // The counter is an int because it has to reach -1 to end the loop. Counting down puts the zero
  // byte last, right before the terminator, where a length taken one short would show.
  for (int b = 255; b >= 0; --b) every_byte.push_back(static_cast<char>(b));
  // The first literal is split since b is a hex digit and would otherwise be read as part of the
  // \x80 escape. Only every_byte holds a zero byte.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"stray bytes", "a\xff\x80" "b"},
      {"lone continuation byte", "\x80"},
      {"overlong zero", "\xc0\x80"},
      {"surrogate", "\xed\xa0\x80"},
      {"cut sequence at the end", "x\xe2\x82"},
      {"a PDF's binary marker line", "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"},
      {"every byte value", every_byte},
  };
  for (const auto& c : cases) {
    const uint32_t id = DocumentCreateNativeDocument(
        doc_, c.name, "application/octet-stream", c.bytes.data(),
        static_cast<int>(c.bytes.size()), nullptr);
    ASSERT_NE(id, 0u) << c.name << ": " << host::Last().message;
    int length = -1;
    char* data = DocumentGetNativeDocumentData(doc_, id, &length);
    ASSERT_NE(data, nullptr) << c.name;
    EXPECT_EQ(length, static_cast<int>(c.bytes.size())) << c.name;
    EXPECT_EQ(std::string(data, c.bytes.size()), c.bytes) << c.name;
    EXPECT_EQ(data[c.bytes.size()], '\0') << c.name;
    FreeString(data);
  }
  EXPECT_NO_LAST_ERROR();
}

TEST_F(NativeDocumentTest, RoundTripThroughSavedFile) {
  const char bytes[] = {1, 0, '\xff'};
  const uint32_t id =
      DocumentCreateNativeDocument(doc_, "in.bin", "x/y", bytes, 3, "sum");
  ASSERT_NE(id, 0u);
  const std::string before = Take(DocumentGetNativeDocuments(doc_));
  // The old handle is closed by this call, so doc_ must take the new one before anything else uses
  // it.
  doc_ = host::SaveCloseReopen(doc_, dir_.File("native.mrvx"));
  ASSERT_NE(doc_, 0u);
  // Comparing the whole list covers id, name, type, size and checksum at once; the unchanged id is
  // what lets the next read use it.
  EXPECT_EQ(Take(DocumentGetNativeDocuments(doc_)), before);
  int length = 0;
  char* data = DocumentGetNativeDocumentData(doc_, id, &length);
  // Stops the test on a wrong length, because the next line reads three bytes from the buffer.
  ASSERT_EQ(length, 3);
  EXPECT_EQ(std::string(data, 3), std::string(bytes, 3));
  FreeString(data);
}

}  // namespace
