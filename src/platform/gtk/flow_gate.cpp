#include "platform/gtk/flow_gate.hpp"

#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kwenlo::gtk {
namespace {

// No one in the page's process answers this name: the engine answers it with an "unhandled
// message" error, in order, which is all the gate needs.
constexpr const char* kProgressMessage = "kwenlo-flow-progress";
constexpr const char* kGateKey = "kwenlo-flow-gate";

using Held = std::shared_ptr<FlowGate>;

}  // namespace

std::shared_ptr<FlowGate> FlowGate::of(WebKitWebView* view) {
  if (view == nullptr) return std::make_shared<FlowGate>(nullptr);
  if (auto* held = static_cast<Held*>(g_object_get_data(G_OBJECT(view), kGateKey))) return *held;
  auto gate = std::make_shared<FlowGate>(view);
  g_object_set_data_full(G_OBJECT(view), kGateKey, std::make_unique<Held>(gate).release(),
                         [](gpointer data) { std::unique_ptr<Held>(static_cast<Held*>(data)); });
  return gate;
}

FlowGate::FlowGate(WebKitWebView* view) : has_view_(view != nullptr) {
  g_weak_ref_init(&view_, view);
}

FlowGate::~FlowGate() {
  g_weak_ref_clear(&view_);
}

void FlowGate::when_open(std::function<void()> read) {
  // What was handed since the last answer has been sent on by now: ask behind it.
  ask();
  if (!has_view_ || (open() && waiting_.empty())) {
    read();
    return;
  }
  waiting_.push_back(std::move(read));
}

void FlowGate::handed(std::uint64_t bytes) {
  handed_ += bytes;
}

void FlowGate::ask() {
  if (asking_ || handed_ == taken_ || !has_view_) return;
  auto view = GRef<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&view_)));
  if (!view) {
    // The webview is gone, and its page with it: nothing is left to wait for.
    has_view_ = false;
    answered(handed_);
    return;
  }
  asking_ = true;
  struct Asked {
    std::shared_ptr<FlowGate> gate;
    std::uint64_t mark;
  };
  auto asked = std::make_unique<Asked>(Asked{shared_from_this(), handed_});
  webkit_web_view_send_message_to_page(
      view.get(), webkit_user_message_new(kProgressMessage, nullptr), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        guard_callback("the page's progress", [&] {
          GError* raw = nullptr;
          // Answered or refused, the page's process has taken what came before.
          auto answer = GRef<WebKitUserMessage>::adopt(
              webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &raw));
          GErrorPtr error(raw);
          asked->gate->asking_ = false;
          asked->gate->answered(asked->mark);
        });
      },
      asked.release());
}

void FlowGate::answered(std::uint64_t mark) {
  taken_ = mark;
  while (!waiting_.empty() && (!has_view_ || open())) {
    auto read = std::move(waiting_.front());
    waiting_.pop_front();
    read();
  }
  ask();
}

}  // namespace kwenlo::gtk
