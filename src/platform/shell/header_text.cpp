#include "platform/shell/header_text.hpp"

#include <algorithm>
#include <ostream>

namespace kwenlo::shell {

namespace {

void join(const std::string& shared, const std::string& inserted,
          std::span<const HeaderText::Splice> splices, std::string& out) {
  std::size_t copied = 0;
  std::size_t taken = 0;
  for (const auto& splice : splices) {
    out.append(shared, copied, splice.at - copied);
    out.append(inserted, taken, splice.length);
    copied = splice.at;
    taken += splice.length;
  }
  out.append(shared, copied);
}

}  // namespace

HeaderText::HeaderText(std::shared_ptr<const std::string> shared, std::string inserted,
                       std::span<const Splice> splices)
    : shared_(std::move(shared)), own_(std::move(inserted)), splice_count_(splices.size()) {
  if (splices.size() <= splices_.size()) {
    std::copy(splices.begin(), splices.end(), splices_.begin());
    return;
  }
  std::string joined;
  join(*shared_, own_, splices, joined);
  shared_.reset();
  own_ = std::move(joined);
  splice_count_ = 0;
}

std::size_t HeaderText::size() const {
  return shared_ ? shared_->size() + own_.size() : own_.size();
}

void HeaderText::append_to(std::string& out) const {
  if (!shared_) {
    out += own_;
    return;
  }
  out.reserve(out.size() + size());
  join(*shared_, own_, std::span(splices_.data(), splice_count_), out);
}

std::string HeaderText::str() const {
  std::string text;
  append_to(text);
  return text;
}

std::ostream& operator<<(std::ostream& out, const HeaderText& text) {
  return out << text.str();
}

}  // namespace kwenlo::shell
