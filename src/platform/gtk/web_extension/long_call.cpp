// One long call from a local frame to the host and its answer back; see long_call.hpp. As for
// calls alone, the call carries the frame's address as the engine knows it and the host tests
// it again.
#include "platform/gtk/web_extension/long_call.hpp"

#include <gio/gunixfdlist.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/web_extension/answer_buffer.hpp"
#include "platform/gtk/web_extension/call_answer.hpp"
#include "platform/gtk/web_extension/text_file.hpp"
#include "platform/gtk/web_extension/utf8_text.hpp"
#include "platform/gtk/web_extension/wire.hpp"
#include "platform/shell/call_bytes_limit.hpp"

namespace kwenlo::gtk {
namespace {

struct JSStringDeleter {
  void operator()(OpaqueJSString* text) const { JSStringRelease(text); }
};
using JSStringPtr = std::unique_ptr<OpaqueJSString, JSStringDeleter>;

// What a page keeps for its long calls: the files not lent to a call and the buffer its
// answers are handed over in. Shared with the calls that wait, so that a file comes back even
// when its answer arrives after the page has gone.
struct PageLongCalls {
  TextFiles files;
  AnswerBuffer answers;
};

std::shared_ptr<PageLongCalls> long_calls_of(WebKitWebPage* page) {
  constexpr const char* kKey = "kwenlo-long-calls";
  using Held = std::shared_ptr<PageLongCalls>;
  if (auto* held = static_cast<Held*>(g_object_get_data(G_OBJECT(page), kKey))) return *held;
  auto held = std::make_unique<Held>(std::make_shared<PageLongCalls>());
  auto kept = *held;
  g_object_set_data_full(G_OBJECT(page), kKey, held.release(), [](gpointer data) {
    std::unique_ptr<Held> released(static_cast<Held*>(data));
  });
  return kept;
}

// The page's call waiting for its answer: answered once, by the host or with the reason it
// could not be. Holds the page's answer function (protected from the collector) and the file
// lent to the host.
class Waiting {
 public:
  Waiting(JSContextRef context, JSObjectRef answer, WebKitFrame* frame, std::string_view id,
          std::shared_ptr<PageLongCalls> kept)
      : context_(JSGlobalContextRetain(JSContextGetGlobalContext(context))),
        answer_(answer),
        id_(id),
        kept_(std::move(kept)) {
    JSValueProtect(context_, answer_);
    g_weak_ref_init(&frame_, frame);
  }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
  ~Waiting() {
    kept_->files.give_back(std::move(file_));
    g_weak_ref_clear(&frame_);
    JSValueUnprotect(context_, answer_);
    JSGlobalContextRelease(context_);
  }

  void lend(std::unique_ptr<TextFile> file) { file_ = std::move(file); }
  TextFile* file() const { return file_.get(); }

  // Hands the answer text's bytes to the page, unless its frame has gone.
  void deliver(std::string_view text) {
    if (!strong<WebKitFrame>(frame_)) return;
    JSObjectRef bytes = kept_->answers.hand(context_, text);
    if (bytes == nullptr) return;
    const JSValueRef argument = bytes;
    JSObjectCallAsFunction(context_, answer_, nullptr, 1, &argument, nullptr);
  }
  void fail(std::string_view error) {
    std::string text = id_;
    text.append("\n0").append(error);
    deliver(text);
  }

 private:
  JSGlobalContextRef context_;
  JSObjectRef answer_;
  GWeakRef frame_;
  std::string id_;
  std::shared_ptr<PageLongCalls> kept_;
  std::unique_ptr<TextFile> file_;
};

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Waiting> waiting(static_cast<Waiting*>(data));
  guard_callback("a long call's answer", [&] {
    const auto answer = read_call_answer(source, result, true);
    if (answer.text) {
      waiting->deliver(*answer.text);
    } else if (answer.in_file) {
      // The host wrote the answer into the lent file, making it longer if it had to.
      TextFile* file = waiting->file();
      if (file == nullptr || *answer.in_file > G_MAXSIZE || !file->covers(*answer.in_file)) {
        waiting->fail("malformed answer");
        return;
      }
      waiting->deliver(std::string_view(file->bytes().data(), *answer.in_file));
    } else {
      waiting->fail(answer.error);
    }
  });
}

// The page's call id as the text carries it in front, or nothing for a value that is not one
// of the page's ids (whole numbers it counts up from 1).
std::optional<std::string> call_id(JSContextRef context, JSValueRef value) {
  if (!JSValueIsNumber(context, value)) return std::nullopt;
  const double number = JSValueToNumber(context, value, nullptr);
  if (!(number >= 1 && number < 9007199254740992.0) || number != std::floor(number)) {
    return std::nullopt;
  }
  return std::to_string(static_cast<std::uint64_t>(number));
}

void send_long_call(JSContextRef context, Target& target, std::size_t count,
                    const JSValueRef arguments[]) {
  if (count < 3 || !JSValueIsString(context, arguments[1]) ||
      !JSValueIsObject(context, arguments[2])) {
    return;
  }
  const auto id = call_id(context, arguments[0]);
  JSObjectRef answer = JSValueToObject(context, arguments[2], nullptr);
  if (!id || answer == nullptr || !JSObjectIsFunction(context, answer)) return;
  auto page = strong<WebKitWebPage>(target.page);
  auto frame = strong<WebKitFrame>(target.frame);
  if (!page || !frame) return;
  auto kept = long_calls_of(page.get());
  auto waiting = std::make_unique<Waiting>(context, answer, frame.get(), *id, kept);
  JSStringPtr text(JSValueToStringCopy(context, arguments[1], nullptr));
  const std::size_t length = text ? JSStringGetLength(text.get()) : 0;
  // Every character takes one byte of UTF-8 at least: a text this long is refused before
  // anything is copied.
  if (length > shell::kMaxCallBytes) {
    waiting->fail(shell::call_text_too_long_text(length));
    return;
  }
  // Three bytes of UTF-8 at most for each UTF-16 unit; the file's pages are only touched as far
  // as the text reaches.
  auto file = kept->files.take(id->size() + 1 + length * 3);
  if (!file) {
    waiting->fail(std::string("the call could not be passed on: ") + std::strerror(errno));
    return;
  }
  const auto room = file->bytes();
  std::memcpy(room.data(), id->data(), id->size());
  room[id->size()] = '\n';
  // UTF-16, as the engine holds most long strings or widens them quickly: its own conversion to
  // UTF-8 is the slow part that this function exists to avoid.
  const JSChar* chars = text ? JSStringGetCharactersPtr(text.get()) : nullptr;
  const auto written = write_utf8(std::span(reinterpret_cast<const char16_t*>(chars), length),
                                  room.subspan(id->size() + 1));
  if (!written || *written > shell::kMaxCallBytes) {
    waiting->fail(written ? shell::call_text_too_long_text(*written)
                          : std::string("the call could not be passed on: not a text"));
    return;
  }
  const std::size_t size = id->size() + 1 + *written;
  auto list = GRef<GUnixFDList>::adopt(g_unix_fd_list_new());
  GError* raw_error = nullptr;
  if (g_unix_fd_list_append(list.get(), file->fd(), &raw_error) < 0) {
    GErrorPtr failed(raw_error);
    waiting->fail(std::string("the call could not be passed on: ") +
                  (failed ? failed->message : "no file"));
    return;
  }
  waiting->lend(std::move(file));
  const char* address = webkit_frame_get_uri(frame.get());
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      wire::kCallLongMessage,
      g_variant_new("(st)", address != nullptr ? address : "", static_cast<guint64>(size)),
      list.get());
  webkit_web_page_send_message_to_view(page.get(), message, nullptr, on_answer, waiting.release());
}

JSValueRef call_long(JSContextRef context, JSObjectRef function, JSObjectRef, std::size_t count,
                     const JSValueRef arguments[], JSValueRef*) {
  if (auto* target = static_cast<Target*>(JSObjectGetPrivate(function))) {
    guard_callback("a long call", [&] { send_long_call(context, *target, count, arguments); });
  }
  return JSValueMakeUndefined(context);
}

// May run on any thread, as the collector pleases: releasing the target only clears its weak
// references.
void release_target(JSObjectRef function) {
  std::unique_ptr<Target> released(static_cast<Target*>(JSObjectGetPrivate(function)));
}

}  // namespace

LongCallClass::LongCallClass() {
  JSClassDefinition definition = kJSClassDefinitionEmpty;
  definition.className = wire::kCallLongFunction;
  definition.callAsFunction = call_long;
  definition.finalize = release_target;
  class_ = JSClassCreate(&definition);
}

LongCallClass::~LongCallClass() {
  JSClassRelease(class_);
}

void define_long_call_function(const LongCallClass& function_class, const Settings& settings,
                               WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) {
  // The C interface's context of the frame's window: only that interface gives a string's
  // characters unconverted.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context = webkit_frame_get_javascript_context_for_script_world(frame, world);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context == nullptr) return;
  auto target = std::make_unique<Target>(&settings, page, frame);
  JSObjectRef function = JSObjectMake(context, function_class.get(), target.release());
  JSStringPtr name(JSStringCreateWithUTF8CString(wire::kCallLongFunction));
  JSObjectSetProperty(
      context, JSContextGetGlobalObject(context), name.get(), function,
      kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum | kJSPropertyAttributeDontDelete,
      nullptr);
}

}  // namespace kwenlo::gtk
