#pragma once
// The buffer in which a page gets the answers of its long calls, kept from answer to answer:
// a fresh 1 MB array for each answer costs as much in first touches of its pages as the rest
// of the answer's way through the page's process. The page reads each answer before the next
// can come (its script decodes it at once); an unusually long answer gets an array of its own.
#include <JavaScriptCore/JavaScript.h>

#include <string_view>

namespace kwenlo::gtk {

class AnswerBuffer {
 public:
  AnswerBuffer() = default;
  AnswerBuffer(const AnswerBuffer&) = delete;
  AnswerBuffer& operator=(const AnswerBuffer&) = delete;
  ~AnswerBuffer() { release(); }

  // A Uint8Array of `context` holding `text`, or null when the engine made none.
  JSObjectRef hand(JSGlobalContextRef context, std::string_view text);

 private:
  bool holds(JSGlobalContextRef context, std::size_t size) const;
  void release();

  JSGlobalContextRef context_ = nullptr;  // retained while a buffer is kept for it
  JSObjectRef buffer_ = nullptr;          // an ArrayBuffer, protected from the collector
};

}  // namespace kwenlo::gtk
