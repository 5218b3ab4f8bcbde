#include "util/conv/bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace util::conv {
namespace conv_bytes_test {

TEST(WriterTest, LittleEndianOfEveryWidth) {
  std::vector<uint8_t> out = {0xAA};  // appends after what is there
  Writer w(out);
  w.U8(0x01);
  w.U16(0x0302);
  w.U32(0x07060504);
  w.U64(0x0F0E0D0C0B0A0908);
  w.I8(-1);
  w.I16(-2);
  w.I32(-3);
  w.I64(-4);
  w.Bool(true);
  w.Bool(false);
  w.Zeros(2);
  w.Bytes(std::string_view("ab"));
  std::vector<uint8_t> want = {0xAA, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xFF,
                               0xFE, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF, 0xFC, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 'a', 'b'};
  EXPECT_EQ(out, want);
  EXPECT_EQ(w.size(), want.size());
}

TEST(WriterTest, PatchU32OverwritesInPlace) {
  std::vector<uint8_t> out;
  Writer w(out);
  w.U8(9);
  w.U32(0);
  w.U8(7);
  w.PatchU32(1, 0x11223344);
  EXPECT_EQ(out, (std::vector<uint8_t>{9, 0x44, 0x33, 0x22, 0x11, 7}));
}

TEST(ReaderTest, ReadsWhatTheWriterWrote) {
  std::vector<uint8_t> buf;
  Writer w(buf);
  w.U16(0xBEEF);
  w.I32(-123456);
  w.U64(0x8000000000000001);
  w.I8(-128);
  w.U8(2);
  Reader r(buf);
  EXPECT_EQ(r.U16(), 0xBEEF);
  EXPECT_EQ(r.I32(), -123456);
  EXPECT_EQ(r.U64(), 0x8000000000000001u);
  EXPECT_EQ(r.I8(), -128);
  EXPECT_FALSE(r.Bool());  // only 1 is true
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(ReaderTest, EOFWhenNothingIsLeft) {
  std::vector<uint8_t> buf = {1, 2};
  Reader r(buf);
  EXPECT_EQ(r.U16(), 0x0201);
  EXPECT_TRUE(r.Need(0));
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_EQ(r.status().message(), "EOF");
  EXPECT_TRUE(IsEOF(r.status()));
}

TEST(ReaderTest, UnexpectedEOFWhenDataEndsPartwayAndTheErrorSticks) {
  std::vector<uint8_t> buf = {1, 2, 3, 4, 5, 6};
  Reader r(buf);
  EXPECT_EQ(r.U32(), 0x04030201u);
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_EQ(r.status().message(), "unexpected EOF");
  EXPECT_EQ(r.remaining(), 0u);
  // Later reads return zero and keep the first error.
  EXPECT_EQ(r.U8(), 0);
  EXPECT_TRUE(r.Bytes(0).empty());
  r.Fail(absl::InvalidArgumentError("later"));
  EXPECT_EQ(r.status().message(), "unexpected EOF");
}

TEST(ReaderTest, BytesSkipAndReadIntoAreBounded) {
  std::vector<uint8_t> buf = {1, 2, 3, 4, 5};
  Reader r(buf);
  auto view = r.Bytes(2);
  EXPECT_EQ(std::vector<uint8_t>(view.begin(), view.end()), (std::vector<uint8_t>{1, 2}));
  r.Skip(1);
  EXPECT_EQ(r.offset(), 3u);
  std::vector<uint8_t> out(3, 0xEE);
  r.ReadInto(out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(r.status().message(), "unexpected EOF");

  Reader r2(buf);
  r2.Skip(5);
  EXPECT_TRUE(r2.ok());
  r2.Skip(1);
  EXPECT_EQ(r2.status().message(), "EOF");
}

TEST(ReaderTest, FailStopsReading) {
  std::vector<uint8_t> buf = {1, 2, 3, 4};
  Reader r(buf);
  r.U8();
  r.Fail(absl::OkStatus());
  EXPECT_TRUE(r.ok());
  r.Fail(absl::InvalidArgumentError("too many items"));
  EXPECT_EQ(r.U8(), 0);
  EXPECT_EQ(r.status().message(), "too many items");
  EXPECT_FALSE(IsEOF(r.status()));
}

}  // namespace conv_bytes_test
}  // namespace util::conv
