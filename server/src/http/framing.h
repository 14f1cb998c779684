#pragma once
// Where one HTTP/1.1 request ends in the bytes received so far, so the transport can wait for a
// whole request before any worker sees it. Only the framing is read here (the head's blank line,
// Content-Length or chunked transfer); the request itself is parsed by the HTTP library.

#include <cstddef>
#include <string_view>

namespace tendalia::http {

struct RequestFrame {
  enum class State {
    kIncomplete,    // more bytes are needed
    kComplete,      // `length` bytes form one request
    kBodyTooLarge,  // the head is whole (`head_length`) but the body declares more than allowed
    kHeadTooLarge,  // no blank line within the allowed head size
    kMalformed,     // framing that cannot be trusted (conflicting lengths, unknown coding)
  };
  State state = State::kIncomplete;
  size_t head_length = 0;  // through the blank line, once known
  size_t length = 0;       // head and body, when complete
  // The "Expect: 100-continue" line (offset, length including its CRLF), 0 length when absent.
  size_t expect_offset = 0;
  size_t expect_length = 0;
};

RequestFrame FrameRequest(std::string_view bytes, size_t max_head, size_t max_body);

}  // namespace tendalia::http
