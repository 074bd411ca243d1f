#pragma once
// Buffers the server writes its pages into, used again once every holder of
// an answer (the kept answers, the connections sending it) has let go of it,
// so a page of megabytes is written into memory an earlier page already
// took instead of fresh pages that grow and fault in each time.
//
//   std::string text = buffers.take();   // empty, with an earlier page's capacity
//   ... the page written into `text` ...
//   HttpBody body = buffers.share(std::move(text));   // goes back when the last holder lets go
//
// At most `max_kept` buffers wait between answers, none holding more than
// `max_bytes`; any other is freed. Safe to use from many threads; a body
// handed out may outlive the buffers object.

#include <cstddef>
#include <memory>
#include <string>

#include "common/http_front/http_front.hpp"

namespace zelvo::publish::detail {

class AnswerBuffers {
 public:
  AnswerBuffers(std::size_t max_kept, std::size_t max_bytes);

  // An empty text, with the capacity of a buffer given back when there is one.
  std::string take();
  // The text as an immutable body whose buffer comes back here when its last
  // holder lets go.
  http_front::HttpBody share(std::string text);

 private:
  struct Pool;
  std::shared_ptr<Pool> pool_;
};

}  // namespace zelvo::publish::detail
