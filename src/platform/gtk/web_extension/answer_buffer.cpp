/*
 * Hands each answer to the page as a Uint8Array, reusing one ArrayBuffer kept for a single
 * context. `hand` asks `holds` whether the kept buffer serves this context and length; if not,
 * `release` drops it and a new one is made, rounded up to whole steps. Each answer gets a new view
 * of the buffer's first bytes, as many as the text has, so the page never sees an earlier, longer
 * answer's tail.
 */
#include "platform/gtk/web_extension/answer_buffer.hpp"

#include <algorithm>
#include <cstring>

namespace kwenlo::gtk {
namespace {

// Answers longer than this (4 MB) are never kept: each gets an array of its own.
constexpr std::size_t kKeptSize = std::size_t{4} << 20;
// Buffers grow in steps of this, so that answers of about the same length use the same one.
constexpr std::size_t kStep = std::size_t{1} << 20;

JSObjectRef fresh_array(JSGlobalContextRef context, std::string_view text) {
  JSObjectRef array =
      JSObjectMakeTypedArray(context, kJSTypedArrayTypeUint8Array, text.size(), nullptr);
  // An empty text needs no copy, and its array may have no bytes pointer at all.
  if (array == nullptr || text.empty()) return array;
  void* data = JSObjectGetTypedArrayBytesPtr(context, array, nullptr);
  if (data == nullptr) return nullptr;
  std::memcpy(data, text.data(), text.size());
  return array;
}

}  // namespace

bool AnswerBuffer::holds(JSGlobalContextRef context, std::size_t size) const {
  // A page's script may have taken the buffer away from its views (detached it): it then holds
  // nothing.
  return context_ == context && buffer_ != nullptr &&
         JSObjectGetArrayBufferByteLength(context_, buffer_, nullptr) >= size;
}

JSObjectRef AnswerBuffer::hand(JSGlobalContextRef context, std::string_view text) {
  if (text.size() > kKeptSize) return fresh_array(context, text);
  if (!holds(context, text.size())) {
    release();
    // Rounded up to whole steps, at least one: a 1.5 MB text gets 2 MB, and an empty one gets 1
    // MB.
    const std::size_t size = std::max(kStep, (text.size() + kStep - 1) / kStep * kStep);
    JSObjectRef array = JSObjectMakeTypedArray(context, kJSTypedArrayTypeUint8Array, size, nullptr);
    JSObjectRef buffer =
        array != nullptr ? JSObjectGetTypedArrayBuffer(context, array, nullptr) : nullptr;
    // Nothing is kept here: `release` has just cleared both fields.
    if (buffer == nullptr) return fresh_array(context, text);
    context_ = JSGlobalContextRetain(context);
    buffer_ = buffer;
    JSValueProtect(context_, buffer_);
  }
  void* data = JSObjectGetArrayBufferBytesPtr(context_, buffer_, nullptr);
  // The kept buffer stays; only this answer goes in an array of its own.
  if (data == nullptr) return fresh_array(context, text);
  std::memcpy(data, text.data(), text.size());
  return JSObjectMakeTypedArrayWithArrayBufferAndOffset(context, kJSTypedArrayTypeUint8Array,
                                                        buffer_, 0, text.size(), nullptr);
}

void AnswerBuffer::release() {
  if (buffer_ != nullptr) JSValueUnprotect(context_, buffer_);
  if (context_ != nullptr) JSGlobalContextRelease(context_);
  buffer_ = nullptr;
  context_ = nullptr;
}

}  // namespace kwenlo::gtk
