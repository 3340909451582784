#pragma once
// The value of a header of a scheme answer: text of its own, or text shared between answers
// with short parts spliced in. A page's security policy (17 KB with every script hash) is the
// same in every answer but for its nonces; sharing it spares each answer a copy, and the text
// is joined once, where the shell hands it to the engine.
#include <array>
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>

namespace kwenlo::shell {

class HeaderText {
 public:
  struct Splice {
    std::size_t at;      // offset in the shared text; splices come in order of it
    std::size_t length;  // of the next part of `inserted`
  };

  HeaderText() = default;
  HeaderText(std::string text) : own_(std::move(text)) {}  // NOLINT: plain text is the usual value
  HeaderText(const char* text) : own_(text) {}             // NOLINT
  // `shared` with the parts of `inserted`, one after the other, spliced in. Up to two places
  // (a policy's script and style nonces) are kept apart; more are joined at once.
  HeaderText(std::shared_ptr<const std::string> shared, std::string inserted,
             std::span<const Splice> splices);

  std::size_t size() const;
  // Appends the whole text to `out`.
  void append_to(std::string& out) const;
  std::string str() const;

  friend bool operator==(const HeaderText& a, const HeaderText& b) { return a.str() == b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const HeaderText& text);

 private:
  std::shared_ptr<const std::string> shared_;  // none: `own_` is the text
  std::string own_;                            // else: the inserted parts
  std::array<Splice, 2> splices_{};
  std::size_t splice_count_ = 0;
};

}  // namespace kwenlo::shell
