// One long call from a local frame to the host and its answer back; see long_call.hpp. As for
// calls alone, the call carries the frame's address as the engine knows it and the host tests
// it again.
#include "platform/gtk/web_extension/long_call.hpp"

#include <gio/gunixfdlist.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/web_extension/text_file.hpp"
#include "platform/gtk/web_extension/wire.hpp"
#include "platform/shell/call_bytes_limit.hpp"

namespace kwenlo::gtk {
namespace {

struct JSStringDeleter {
  void operator()(OpaqueJSString* text) const { JSStringRelease(text); }
};
using JSStringPtr = std::unique_ptr<OpaqueJSString, JSStringDeleter>;

// The page's files between its long calls, shared with the calls that hold one, so that a file
// comes back even when its answer arrives after the page has gone.
std::shared_ptr<TextFiles> files_of(WebKitWebPage* page) {
  constexpr const char* kKey = "kwenlo-text-files";
  if (auto* held =
          static_cast<std::shared_ptr<TextFiles>*>(g_object_get_data(G_OBJECT(page), kKey))) {
    return *held;
  }
  auto held = std::make_unique<std::shared_ptr<TextFiles>>(std::make_shared<TextFiles>());
  auto files = *held;
  g_object_set_data_full(G_OBJECT(page), kKey, held.release(), [](gpointer data) {
    std::unique_ptr<std::shared_ptr<TextFiles>> released(
        static_cast<std::shared_ptr<TextFiles>*>(data));
  });
  return files;
}

// The page's call waiting for its answer: answered once, by the host or with the reason it
// could not be. Holds the page's answer function (protected from the collector) and the file
// lent to the host.
class Waiting {
 public:
  Waiting(JSContextRef context, JSObjectRef answer, WebKitFrame* frame, std::string_view id,
          std::shared_ptr<TextFiles> files)
      : context_(JSGlobalContextRetain(JSContextGetGlobalContext(context))),
        answer_(answer),
        id_(id),
        files_(std::move(files)) {
    JSValueProtect(context_, answer_);
    g_weak_ref_init(&frame_, frame);
  }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
  ~Waiting() {
    files_->give_back(std::move(file_));
    g_weak_ref_clear(&frame_);
    JSValueUnprotect(context_, answer_);
    JSGlobalContextRelease(context_);
  }

  void lend(std::unique_ptr<TextFile> file) { file_ = std::move(file); }
  TextFile* file() const { return file_.get(); }

  // Hands the answer text's bytes to the page, unless its frame has gone.
  void deliver(std::string_view text) {
    if (!strong<WebKitFrame>(frame_)) return;
    JSValueRef exception = nullptr;
    JSObjectRef bytes =
        JSObjectMakeTypedArray(context_, kJSTypedArrayTypeUint8Array, text.size(), &exception);
    if (bytes == nullptr) return;
    if (!text.empty()) {
      void* data = JSObjectGetTypedArrayBytesPtr(context_, bytes, &exception);
      if (data == nullptr) return;
      std::memcpy(data, text.data(), text.size());
    }
    const JSValueRef argument = bytes;
    JSObjectCallAsFunction(context_, answer_, nullptr, 1, &argument, &exception);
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
  std::shared_ptr<TextFiles> files_;
  std::unique_ptr<TextFile> file_;
};

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Waiting> waiting(static_cast<Waiting*>(data));
  guard_callback("a long call's answer", [&] {
    std::string error;
    auto answer = view_answer(source, result, error);
    if (!answer) {
      waiting->fail(error);
      return;
    }
    const char* name = webkit_user_message_get_name(answer.get());
    GVariant* parameters = webkit_user_message_get_parameters(answer.get());
    if (parameters == nullptr) {
      waiting->fail("malformed answer");
    } else if (g_strcmp0(name, wire::kCallMessage) == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) {
      gsize length = 0;
      const auto* text =
          static_cast<const char*>(g_variant_get_fixed_array(parameters, &length, sizeof(char)));
      waiting->deliver(std::string_view(text != nullptr ? text : "", length));
    } else if (g_strcmp0(name, wire::kCallLongMessage) == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT64)) {
      // The host wrote the answer into the lent file, making it longer if it had to.
      const guint64 length = g_variant_get_uint64(parameters);
      TextFile* file = waiting->file();
      if (file == nullptr || length > G_MAXSIZE || !file->covers(length)) {
        waiting->fail("malformed answer");
        return;
      }
      waiting->deliver(std::string_view(file->bytes().data(), length));
    } else if (g_strcmp0(name, wire::kCallRefused) == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
      waiting->fail(g_variant_get_string(parameters, nullptr));
    } else {
      waiting->fail("malformed answer");
    }
  });
}

// The characters of the page's text up to its first line break (the call id), or nothing
// without one: the page's own script never sends such a text.
std::optional<std::string> call_id(const JSChar* chars, std::size_t length) {
  std::string id;
  for (std::size_t i = 0; i < length; ++i) {
    if (chars[i] == u'\n') return id;
    // Ids are numbers the page counts up; anything else is not a call of the page's script.
    if (chars[i] > 0x7f || id.size() == 32) return std::nullopt;
    id.push_back(static_cast<char>(chars[i]));
  }
  return std::nullopt;
}

void send_long_call(JSContextRef context, Target& target, std::size_t count,
                    const JSValueRef arguments[]) {
  if (count < 2 || !JSValueIsString(context, arguments[0]) ||
      !JSValueIsObject(context, arguments[1])) {
    return;
  }
  JSObjectRef answer = JSValueToObject(context, arguments[1], nullptr);
  if (answer == nullptr || !JSObjectIsFunction(context, answer)) return;
  JSStringPtr text(JSValueToStringCopy(context, arguments[0], nullptr));
  if (!text) return;
  const std::size_t length = JSStringGetLength(text.get());
  // UTF-16, as the engine holds most long strings or widens them quickly: its own conversion to
  // UTF-8 is the slow part that this function exists to avoid.
  const JSChar* chars = JSStringGetCharactersPtr(text.get());
  const auto id = call_id(chars, length);
  if (!id) return;
  auto page = strong<WebKitWebPage>(target.page);
  auto frame = strong<WebKitFrame>(target.frame);
  if (!page || !frame) return;
  auto files = files_of(page.get());
  auto waiting = std::make_unique<Waiting>(context, answer, frame.get(), *id, files);
  // Every character takes one byte of UTF-8 at least: a text this long is refused before
  // anything is copied.
  if (length > shell::kMaxCallBytes) {
    waiting->fail(shell::call_text_too_long_text(length));
    return;
  }
  // Three bytes of UTF-8 at most for each UTF-16 unit; the file's pages are only touched as far
  // as the text reaches.
  auto file = files->take(length * 3);
  if (!file) {
    waiting->fail(std::string("the call could not be passed on: ") + std::strerror(errno));
    return;
  }
  const auto room = file->bytes();
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t written = 0;
  // A lone surrogate (the page's JSON never holds one) becomes U+FFFD, as in the engine's own
  // conversion.
  u_strToUTF8WithSub(room.data(),
                     static_cast<std::int32_t>(std::min<std::size_t>(room.size(), INT32_MAX)),
                     &written, reinterpret_cast<const UChar*>(chars),
                     static_cast<std::int32_t>(length), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status) || static_cast<std::size_t>(written) > shell::kMaxCallBytes) {
    waiting->fail(U_FAILURE(status)
                      ? std::string("the call could not be passed on: ") + u_errorName(status)
                      : shell::call_text_too_long_text(static_cast<std::size_t>(written)));
    return;
  }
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
      g_variant_new("(st)", address != nullptr ? address : "", static_cast<guint64>(written)),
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
