#pragma once
// Requests of a custom URI scheme and the one-shot responder that answers them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell/header_text.hpp"

namespace kwenlo::fs {
class ReadFile;
}

namespace kwenlo::shell {

using Headers = std::vector<std::pair<std::string, std::string>>;
using ResponseHeaders = std::vector<std::pair<std::string, HeaderText>>;

struct SchemeRequest {
  std::string method;
  std::string uri;  // the whole address, e.g. "hotbundle://localhost/index.html"
  Headers headers;
  std::vector<std::uint8_t> body;
  std::string webview_label;
};

struct SchemeResponse {
  int status = 200;
  ResponseHeaders headers;
  std::vector<std::uint8_t> body;
  // Instead of `body`: a file whose first `size()` bytes are the body, handed to the engine in
  // pieces as it takes them, so that an answer costs the same memory whatever the file's size.
  std::shared_ptr<const fs::ReadFile> file;
};

// Answers once, now or later, from any thread. Dropped unanswered, it answers 500.
class SchemeResponder {
 public:
  using Sink = std::function<void(SchemeResponse)>;
  SchemeResponder() = default;
  explicit SchemeResponder(Sink sink) : sink_(std::make_unique<Sink>(std::move(sink))) {}
  SchemeResponder(SchemeResponder&&) noexcept = default;
  SchemeResponder& operator=(SchemeResponder&& other) noexcept {
    if (this != &other) {
      abandon();
      sink_ = std::move(other.sink_);
    }
    return *this;
  }
  ~SchemeResponder() { abandon(); }

  void respond(SchemeResponse response) {
    if (!sink_) return;
    auto sink = std::move(sink_);
    (*sink)(std::move(response));
  }

 private:
  void abandon() {
    if (sink_) respond(SchemeResponse{.status = 500, .headers = {}, .body = {}});
  }
  std::unique_ptr<Sink> sink_;
};

}  // namespace kwenlo::shell
