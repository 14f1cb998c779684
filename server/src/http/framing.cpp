/*
 * Finds where the first HTTP request in a buffer ends, without consuming or copying anything.
 * FrameRequest locates the blank line, scans the header lines for those that decide the length,
 * then either adds Content-Length or has FindChunkedEnd walk the chunks. No state is kept between
 * calls, so the caller passes the bytes from the request's start each time. Conflicting or
 * ambiguous framing is reported as malformed rather than resolved by a guess.
 */
#include "http/framing.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace tendalia::http {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  // The casts matter: std::tolower is undefined for negative values, which a plain char can hold
  // for high bytes.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<size_t> Decimal(std::string_view text) {
  // Eighteen digits stay below 2^63, so the sum cannot overflow a 64-bit size_t. Signs, inner
  // spaces and lists such as "5, 5" fail the digit check.
  if (text.empty() || text.size() > 18) return std::nullopt;
  size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  return value;
}

// With no flag set and no end, the body is simply incomplete so far.
struct ChunkedEnd {
  bool malformed = false;
  bool too_large = false;
  std::optional<size_t> end;  // offset just past the body, once all of it is here
};

// Walks the chunks of a body from its start; stops at the first piece not yet received.
ChunkedEnd FindChunkedEnd(std::string_view body, size_t max_body) {
  ChunkedEnd result;
  size_t at = 0;
  size_t decoded = 0;
  for (;;) {
    const auto line_end = body.find("\r\n", at);
    if (line_end == std::string_view::npos) {
      result.malformed = body.size() - at > 1024;  // a size line is a few hex digits and extensions
      return result;
    }
    auto size_text = body.substr(at, line_end - at);
    size_text = TrimSpace(size_text.substr(0, size_text.find(';')));
    // Fifteen hex digits stay below 2^60, which keeps the additions to at and decoded from
    // wrapping in 64 bits.
    if (size_text.empty() || size_text.size() > 15) {
      result.malformed = true;
      return result;
    }
    size_t size = 0;
    for (char c : size_text) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) {
        result.malformed = true;
        return result;
      }
      const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Digits sort before letters in ASCII, so "1a" becomes 1 * 16 + 10 = 26.
      size = size * 16 + static_cast<size_t>(lower <= '9' ? lower - '0' : lower - 'a' + 10);
    }
    at = line_end + 2;
    if (size == 0) {
      // Optional trailer lines, then the blank line that ends the message.
      if (body.substr(at, 2) == "\r\n") {
        // For "4\r\nabcd\r\n0\r\n\r\n" the last size line starts at 9, at becomes 12 and the end
        // is 14.
        result.end = at + 2;
        return result;
      }
      const auto trailers_end = body.find("\r\n\r\n", at);
      if (trailers_end != std::string_view::npos) result.end = trailers_end + 4;
      return result;
    }
    decoded += size;
    // Counts data only, not size lines, and runs before the data is awaited, so an oversized chunk
    // is refused as soon as its size line arrives.
    if (decoded > max_body) {
      result.too_large = true;
      return result;
    }
    if (body.size() < at + size + 2) return result;
    if (body.substr(at + size, 2) != "\r\n") {
      result.malformed = true;
      return result;
    }
    at += size + 2;
  }
}

}  // namespace

RequestFrame FrameRequest(std::string_view bytes, size_t max_head, size_t max_body) {
  RequestFrame frame;
  const auto blank = bytes.find("\r\n\r\n");
  // A head must end within max_head bytes, blank line included. Once that many bytes are here
  // without such an end, waiting for more cannot help.
  if (blank == std::string_view::npos || blank + 4 > max_head) {
    if (bytes.size() >= max_head) frame.state = RequestFrame::State::kHeadTooLarge;
    return frame;
  }
  frame.head_length = blank + 4;

  std::optional<size_t> content_length;
  bool chunked = false;
  bool transfer_coding = false;
  size_t at = bytes.find("\r\n") + 2;  // past the request line
  // The last header's CRLF is the first half of the blank line, so at finishes on blank + 2. A
  // request without headers starts there and skips the loop.
  while (at < blank + 2) {
    const auto end = bytes.find("\r\n", at);
    const auto line = bytes.substr(at, end - at);
    const auto colon = line.find(':');
    // A space before the colon or a folded line lets two parsers disagree on the message.
    if (colon == std::string_view::npos || colon == 0 || line.front() == ' ' || line.front() == '\t' ||
        line[colon - 1] == ' ' || line[colon - 1] == '\t') {
      frame.state = RequestFrame::State::kMalformed;
      return frame;
    }
    const auto name = line.substr(0, colon);
    const auto value = TrimSpace(line.substr(colon + 1));
    if (SameName(name, "Content-Length")) {
      const auto length = Decimal(value);
      // Repeated lengths pass only when they agree.
      if (!length || (content_length && *content_length != *length)) {
        frame.state = RequestFrame::State::kMalformed;
        return frame;
      }
      content_length = length;
    } else if (SameName(name, "Transfer-Encoding")) {
      transfer_coding = true;
      // The whole value must be "chunked"; a list such as "gzip, chunked" leaves this false and is
      // refused below.
      chunked = SameName(value, "chunked");
    } else if (SameName(name, "Expect") && SameName(value, "100-continue")) {
      frame.expect_offset = at;
      frame.expect_length = end + 2 - at;
    }
    at = end + 2;
  }
  // With both headers present the message would have two possible ends, and another parser might
  // choose the other one.
  if (transfer_coding && (!chunked || content_length)) {
    frame.state = RequestFrame::State::kMalformed;
    return frame;
  }

  if (chunked) {
    const auto found = FindChunkedEnd(bytes.substr(frame.head_length), max_body);
    if (found.malformed) {
      frame.state = RequestFrame::State::kMalformed;
    } else if (found.too_large) {
      frame.state = RequestFrame::State::kBodyTooLarge;
    } else if (found.end) {
      frame.state = RequestFrame::State::kComplete;
      // The walk saw only the body, so its offset is shifted by the head.
      frame.length = frame.head_length + *found.end;
    }
    return frame;
  }
  // Neither header means no body: the request ends at the blank line.
  const size_t body = content_length.value_or(0);
  if (body > max_body) {
    frame.state = RequestFrame::State::kBodyTooLarge;
  } else if (bytes.size() >= frame.head_length + body) {
    // Bytes beyond length may already be here; they are not part of this request. A head of 40 and
    // a body of 5 give 45 even if 60 bytes have arrived.
    frame.state = RequestFrame::State::kComplete;
    frame.length = frame.head_length + body;
  }
  return frame;
}

}  // namespace tendalia::http
