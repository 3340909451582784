#pragma once
// The value of a header of a scheme answer, always one text in one piece, as the engine takes it:
// text of its own, or text held by a shared buffer. A page's security policy (17 KB with every
// script hash) is the same in every answer but for its nonces: a HeaderTemplate writes each
// answer's value into a buffer that already holds the fixed text before the first nonce, and
// lends the buffer again to a later answer once the value has ended. No answer copies the 17 KB,
// neither when it is made nor when the engine is handed its value.
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kwenlo::shell {

class HeaderText {
 public:
  HeaderText() = default;
  HeaderText(std::string text) : own_(std::move(text)) {}  // NOLINT: plain text is the usual value
  HeaderText(const char* text) : own_(text) {}             // NOLINT
  explicit HeaderText(std::shared_ptr<const std::string> shared) : shared_(std::move(shared)) {}

  std::string_view view() const { return shared_ ? std::string_view(*shared_) : own_; }
  // The text with its terminating NUL, valid as long as this value.
  const char* c_str() const { return shared_ ? shared_->c_str() : own_.c_str(); }
  std::size_t size() const { return view().size(); }
  std::string str() const { return std::string(view()); }

  friend bool operator==(const HeaderText& a, const HeaderText& b) { return a.view() == b.view(); }
  friend std::ostream& operator<<(std::ostream& out, const HeaderText& text);

 private:
  std::string own_;                            // the text, unless shared
  std::shared_ptr<const std::string> shared_;  // else this
};

// A header value that is a fixed text with short parts inserted at fixed places. Safe to use
// from several threads at once.
class HeaderTemplate {
 public:
  // `places` are offsets in `text`, in ascending order.
  HeaderTemplate(std::string text, std::vector<std::size_t> places);
  ~HeaderTemplate();
  HeaderTemplate(const HeaderTemplate&) = delete;
  HeaderTemplate& operator=(const HeaderTemplate&) = delete;

  // The text with parts[i] inserted at places[i] (one part per place). Without places, the
  // fixed text itself, shared. Else written into a lent buffer: only the parts and the text
  // after the first place are copied.
  HeaderText fill(std::span<const std::string_view> parts) const;

  // Buffers kept for later values; a value made while all are lent gets one of its own.
  static constexpr std::size_t kKeptBuffers = 4;

 private:
  struct Spare;
  std::shared_ptr<const std::string> text_;
  std::vector<std::size_t> places_;
  std::unique_ptr<Spare> spare_;
};

}  // namespace kwenlo::shell
