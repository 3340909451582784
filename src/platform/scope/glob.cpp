/*
 * Compiles a glob into a small instruction list and matches by simulating all live instruction
 * positions at once. compile emits a Char for each literal byte, then translates the pattern left
 * to right into Char, Any, OneInComponent and Split/Jump loops, ending with Match. Split forks to
 * x and y, and Jump goes to x. matches keeps the set of positions waiting to consume a character
 * and advances every one on each input byte. It succeeds if Match is among them at the end. Each
 * position enters a step's set at most once, bounding the work per character by the program size.
 */
#include "platform/scope/glob.hpp"

namespace kwenlo::scope {

// Returns the new instruction's index, so a caller can fill in a Split's branch targets once they
// are known.
std::uint32_t Glob::emit(Instruction instruction) {
  program_.push_back(instruction);
  return static_cast<std::uint32_t>(program_.size() - 1);
}

Glob::Glob(std::string_view literal, std::string_view pattern) {
  compile(literal, pattern, true);
}

Glob Glob::flat(std::string_view pattern) {
  Glob glob;
  glob.compile({}, pattern, false);
  return glob;
}

void Glob::compile(std::string_view literal, std::string_view pattern, bool components) {
  pattern_ = std::string(literal) + std::string(pattern);
  for (const char c : literal) emit({Op::Char, c});
  // A loop over one kind of character: L: split(L+1, after); L+1: consume; jump L.
  auto loop = [this](Op consume) {
    const std::uint32_t split = emit({Op::Split});
    // Both branches are always followed during matching, so their order does not change the
    // result.
    program_[split].x = emit({consume});
    emit({Op::Jump, 0, split});
    program_[split].y = static_cast<std::uint32_t>(program_.size());
  };
  std::size_t i = 0;
  while (i < pattern.size()) {
    const std::string_view rest = pattern.substr(i);
    // In flat mode "**" also lands here one star at a time, compiling to two star loops in a row
    // that accept the same texts as one.
    if (!components && (rest[0] == '*' || rest[0] == '?')) {
      if (rest[0] == '?') {
        emit({Op::Any});
      } else {
        loop(Op::Any);
      }
      ++i;
    } else if (components && rest.starts_with("/**/")) {
      // "/" then optionally any run ending in "/".
      emit({Op::Char, '/'});
      const std::uint32_t split = emit({Op::Split});
      program_[split].x = static_cast<std::uint32_t>(program_.size());
      loop(Op::Any);
      emit({Op::Char, '/'});
      program_[split].y = static_cast<std::uint32_t>(program_.size());
      i += 4;
    } else if (components && rest == "/**") {
      // Optionally "/" and any run: the folder itself or anything below it.
      const std::uint32_t split = emit({Op::Split});
      program_[split].x = emit({Op::Char, '/'});
      loop(Op::Any);
      program_[split].y = static_cast<std::uint32_t>(program_.size());
      i += 3;
    } else if (components && i == 0 && literal.empty() && rest.starts_with("**/")) {
      // Optionally any run ending in "/".
      const std::uint32_t split = emit({Op::Split});
      program_[split].x = static_cast<std::uint32_t>(program_.size());
      loop(Op::Any);
      emit({Op::Char, '/'});
      program_[split].y = static_cast<std::uint32_t>(program_.size());
      i += 3;
    } else if (rest.starts_with("**")) {
      // A "**" outside those positions, as in "a**b", is a plain run that may cross "/".
      loop(Op::Any);
      i += 2;
      while (i < pattern.size() && pattern[i] == '*') ++i;  // "***" is "**"
    } else if (rest[0] == '*') {
      // The loop consumes only non-"/" characters, so "*" stays inside one component.
      loop(Op::OneInComponent);
      ++i;
    } else if (rest[0] == '?') {
      emit({Op::OneInComponent});
      ++i;
    } else {
      emit({Op::Char, rest[0]});
      ++i;
    }
  }
  emit({Op::Match});
}

bool Glob::matches(std::string_view text) const {
  const std::size_t size = program_.size();
  std::vector<std::uint32_t> current, next, stack;
  // Stamping each state with its step avoids clearing a set per character; SIZE_MAX starts every
  // state as unseen.
  std::vector<std::size_t> seen(size, SIZE_MAX);  // step at which a state was last added
  current.reserve(size);
  next.reserve(size);

  // Adds `start` and every state reachable from it without consuming a character.
  auto add = [&](std::vector<std::uint32_t>& list, std::uint32_t start, std::size_t step) {
    stack.push_back(start);
    while (!stack.empty()) {
      const std::uint32_t pc = stack.back();
      stack.pop_back();
      // A state already added in this step is skipped, which also stops the cycle through a loop's
      // Jump.
      if (seen[pc] == step) continue;
      seen[pc] = step;
      const Instruction& in = program_[pc];
      if (in.op == Op::Jump) {
        stack.push_back(in.x);
      } else if (in.op == Op::Split) {
        // y is pushed first so that x is popped first; this only affects the list's order, not the
        // result.
        stack.push_back(in.y);
        stack.push_back(in.x);
      } else {
        list.push_back(pc);
      }
    }
  };

  // Step 0 covers the empty prefix, so an empty text matches when Match is reachable without
  // consuming, as for the patterns "" or "**".
  add(current, 0, 0);
  // The loop stops early once no state survives, and the final scan then finds no Match.
  for (std::size_t at = 0; at < text.size() && !current.empty(); ++at) {
    const char c = text[at];
    next.clear();
    for (const std::uint32_t pc : current) {
      const Instruction& in = program_[pc];
      const bool takes = (in.op == Op::Char && in.c == c) || in.op == Op::Any ||
                         (in.op == Op::OneInComponent && c != '/');
      // Only consuming instructions sit in current, so pc + 1 is what follows the consumed
      // character.
      if (takes) add(next, pc + 1, at + 1);
    }
    current.swap(next);
  }
  // Match must be live after the last character; reaching it midway does not count, so "a" does
  // not match "ab".
  for (const std::uint32_t pc : current) {
    if (program_[pc].op == Op::Match) return true;
  }
  return false;
}

}  // namespace kwenlo::scope
