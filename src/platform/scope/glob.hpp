#pragma once
// Glob patterns over "/"-separated texts, as the path and URL scopes use them: "*" is any run of
// characters inside one component, "?" one character inside a component, "**" any run that may
// cross components ("/**" at the end also matches the bare folder, "**/" at the start and "/**/"
// in the middle also match no component at all). Every other character stands for itself,
// case included. Matching runs in time linear in the text for a fixed pattern (a small
// instruction program simulated breadth-first), so no input can make it explode. Written by
// hand: fnmatch has no "**" and backtracks.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kwenlo::scope {

class Glob {
 public:
  explicit Glob(std::string_view pattern) : Glob({}, pattern) {}
  // `literal` first, every character of it standing for itself (a resolved folder whose name may
  // hold "*" or "?"), then `pattern`.
  Glob(std::string_view literal, std::string_view pattern);
  // A glob over a text without components: "*" and "?" run over "/" too, and "**" is "*".
  static Glob flat(std::string_view pattern);
  bool matches(std::string_view text) const;
  const std::string& text() const { return pattern_; }

 private:
  enum class Op : std::uint8_t { Char, OneInComponent, Any, Split, Jump, Match };
  struct Instruction {
    Op op;
    char c = 0;
    std::uint32_t x = 0;  // Split: first branch; Jump: target
    std::uint32_t y = 0;  // Split: second branch
  };
  std::uint32_t emit(Instruction instruction);

  Glob() = default;
  void compile(std::string_view literal, std::string_view pattern, bool components);

  std::string pattern_;
  std::vector<Instruction> program_;
};

}  // namespace kwenlo::scope
