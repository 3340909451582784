// Header values in one piece; a template's values written into buffers it lends and takes back.
#include "platform/shell/header_text.hpp"

#include <atomic>
#include <mutex>
#include <ostream>

namespace kwenlo::shell {

std::ostream& operator<<(std::ostream& out, const HeaderText& text) {
  return out << text.view();
}

// The buffers kept for values, each holding the template's text up to its first place. One that
// only this list holds is free; lent, it is held by a value as well. Copies are made under the
// lock alone, so a count of one seen under it cannot rise meanwhile.
struct HeaderTemplate::Spare {
  std::mutex mutex;
  std::vector<std::shared_ptr<std::string>> buffers;
};

HeaderTemplate::HeaderTemplate(std::string text, std::vector<std::size_t> places)
    : text_(std::make_shared<const std::string>(std::move(text))),
      places_(std::move(places)),
      spare_(std::make_unique<Spare>()) {}

HeaderTemplate::~HeaderTemplate() = default;

HeaderText HeaderTemplate::fill(std::span<const std::string_view> parts) const {
  if (places_.empty()) return HeaderText(text_);
  const std::string& text = *text_;
  std::shared_ptr<std::string> buffer;
  {
    std::lock_guard lock(spare_->mutex);
    for (const auto& kept : spare_->buffers) {
      if (kept.use_count() == 1) {
        buffer = kept;
        break;
      }
    }
  }
  if (buffer) {
    // The count is read without ordering: order the last holder's reads of the buffer before
    // the writes below.
    std::atomic_thread_fence(std::memory_order_acquire);
    buffer->resize(places_.front());  // what precedes the first place is in the buffer already
  } else {
    // The first value, or one more than are alive at once so far: the one copy of the beginning.
    buffer = std::make_shared<std::string>();
    buffer->reserve(text.size() + 128);
    buffer->assign(text, 0, places_.front());
    std::lock_guard lock(spare_->mutex);
    if (spare_->buffers.size() < kKeptBuffers) spare_->buffers.push_back(buffer);
  }
  for (std::size_t i = 0; i < places_.size(); ++i) {
    if (i < parts.size()) buffer->append(parts[i]);
    const std::size_t end = i + 1 < places_.size() ? places_[i + 1] : text.size();
    buffer->append(text, places_[i], end - places_[i]);
  }
  return HeaderText(std::shared_ptr<const std::string>(std::move(buffer)));
}

}  // namespace kwenlo::shell
