/*
 * Checks how FrameRequest reads a buffer of received bytes: where the first request in it ends,
 * whether more bytes are needed, or why it is refused. Tables pair raw bytes with the expected
 * state, under shared limits of 1024 bytes for the head and 100 for the body. The transport cuts
 * its input at the reported lengths, so a length wrong by one would shift the start of the next
 * pipelined request.
 */
#include "http/framing.h"

#include <gtest/gtest.h>

#include <string>

namespace tendalia::http {
namespace {

using State = RequestFrame::State;

TEST(Framing, FindsWhereEachRequestEnds) {
  const std::string get = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
  const std::string post = "POST /x HTTP/1.1\r\ncontent-length:  5 \r\n\r\nhello";
  const std::string chunked =
      "POST /x HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";
  // Repeated Content-Length lines that agree are accepted; the next test has 3 against 4 refused.
  const std::string twice = "POST /x HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello";
  const std::string trailer = "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nX-Sum: 1\r\n\r\n";
  struct Case {
    std::string bytes;
    State state;
    size_t length;
  };
  // Cutting 2 bytes off the chunked request drops the blank line that ends it; cutting 9 stops
  // right after the size line "2", before its data. Both must ask for more bytes rather than fail.
  const Case cases[] = {
      {get, State::kComplete, get.size()},
      {get + "GET /next HTTP/1.1\r\n", State::kComplete, get.size()},  // a pipelined request stays
      {get.substr(0, get.size() - 1), State::kIncomplete, 0},
      {post, State::kComplete, post.size()},
      {post.substr(0, post.size() - 1), State::kIncomplete, 0},
      {chunked, State::kComplete, chunked.size()},
      {chunked.substr(0, chunked.size() - 2), State::kIncomplete, 0},
      {chunked.substr(0, chunked.size() - 9), State::kIncomplete, 0},
      {trailer, State::kComplete, trailer.size()},
      {twice, State::kComplete, twice.size()},
  };
  for (const auto& c : cases) {
    const auto frame = FrameRequest(c.bytes, 1024, 100);
    EXPECT_EQ(frame.state, c.state) << c.bytes;
    if (c.state == State::kComplete) {
      EXPECT_EQ(frame.length, c.length) << c.bytes;
    }
  }
}

TEST(Framing, RefusesWhatTwoParsersCouldReadDifferentlyAndWhatIsTooLarge) {
  struct Case {
    std::string bytes;
    State state;
  };
  // Chunk sizes are hexadecimal, so 80 announces 128 bytes and exceeds the limit of 100 before any
  // data arrives. In the row with size 2, the c of abc stands where the chunk's CRLF is due.
  const Case cases[] = {
      {"POST /x HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", State::kMalformed},
      {"POST /x HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", State::kMalformed},
      {"POST /x HTTP/1.1\r\nContent-Length: -3\r\n\r\n", State::kMalformed},
      {"POST /x HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n", State::kMalformed},
      {"POST /x HTTP/1.1\r\nContent-Length : 3\r\n\r\nabc", State::kMalformed},
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", State::kMalformed},
      {"POST /x HTTP/1.1\r\nX: a\r\n folded\r\n\r\n", State::kMalformed},
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", State::kMalformed},
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n", State::kMalformed},
      {"POST /x HTTP/1.1\r\nContent-Length: 101\r\n\r\n", State::kBodyTooLarge},
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n80\r\n", State::kBodyTooLarge},
      {"GET / HTTP/1.1\r\nX: " + std::string(1100, 'a'), State::kHeadTooLarge},
      {"GET / HTTP/1.1\r\nX: " + std::string(1100, 'a') + "\r\n\r\n", State::kHeadTooLarge},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameRequest(c.bytes, 1024, 100).state, c.state) << c.bytes;
  // A body too large is reported once its head is whole, so the answer need not wait for the body.
  const std::string head = "POST /x HTTP/1.1\r\nContent-Length: 101\r\n\r\n";
  EXPECT_EQ(FrameRequest(head, 1024, 100).head_length, head.size());
}

TEST(Framing, LocatesTheExpectLine) {
  const std::string head = "POST /x HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 2\r\n\r\n";
  const auto frame = FrameRequest(head, 1024, 100);
  EXPECT_EQ(frame.state, State::kIncomplete);
  // The line starts at 18, after the request line, and spans 22 bytes with its CRLF; the transport
  // erases exactly that range before passing the request on.
  EXPECT_EQ(head.substr(frame.expect_offset, frame.expect_length), "Expect: 100-Continue\r\n");
}

}  // namespace
}  // namespace tendalia::http
