/*
 * Wires the engine extension into the default web context and answers each window's bytes requests
 * from it. install_web_extensions connects an initialize handler that hands the extension its
 * directory and the local origins as a string array. Its setup lives with the signal connection
 * and is deleted by the destroy notifier. install_bytes_answers connects a window's user-message
 * handler, which acts only on bytes messages. It takes the channel bytes for the frame and token,
 * then replies with a bare zero length, with the length and a sealed memory file, or with a
 * refusal text.
 */
#include "platform/gtk/channel_bytes.hpp"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/base/io_error.hpp"
#include "platform/fs/fs.hpp"
#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/unique_fd.hpp"
#include "platform/gtk/web_extension/wire.hpp"
#include "platform/process/relaunch.hpp"

namespace kwenlo::gtk {
namespace {

struct ExtensionSetup {
  std::string dir;
  std::vector<std::string> local_origins;
};

void on_initialize(WebKitWebContext* context, gpointer data) {
  const auto& setup = *static_cast<const ExtensionSetup*>(data);
  guard_callback("setting up the web extension", [&] {
    webkit_web_context_set_web_extensions_directory(context, setup.dir.c_str());
    // The pointers borrow the setup's strings, which live as long as the connection.
    // g_variant_new_strv copies them into the variant.
    std::vector<const char*> origins;
    for (const auto& origin : setup.local_origins) origins.push_back(origin.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new_strv(origins.data(), static_cast<gssize>(origins.size())));
  });
}

// An anonymous memory file holding the bytes, sealed so that neither side can change its
// length or contents any more: the page maps it without fearing a fault under its feet.
Result<GRef<GUnixFDList>> sealed_memory_file(const shell::RawBytes& bytes) {
  // Sealing is only possible on a file created with MFD_ALLOW_SEALING. MFD_CLOEXEC keeps the
  // descriptor out of launched programs.
  UniqueFd fd(::memfd_create("kwenlo-channel-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (fd.get() < 0) return fail(io_error_text(errno));
  if (auto written = fs::fs_write_all(fd.get(), bytes); !written) return fail(written.error());
  // Seals go on after the write, since F_SEAL_WRITE would forbid it. F_SEAL_SEAL stops any seal
  // from being lifted or added later.
  if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) !=
      0) {
    return fail(io_error_text(errno));
  }
  auto list = GRef<GUnixFDList>::adopt(g_unix_fd_list_new());
  GError* raw_error = nullptr;
  // The list holds its own duplicate of the descriptor, so closing `fd` on return leaves the
  // list's copy open.
  if (g_unix_fd_list_append(list.get(), fd.get(), &raw_error) < 0) {
    GErrorPtr failed(raw_error);
    return fail(failed ? failed->message : "the memory file could not be passed on");
  }
  return list;
}

WebKitUserMessage* bytes_answer(GtkShell& shell, const WebviewWindow& window,
                                WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  // A request is (frame address, token). Anything else is answered with a refusal, never left
  // unanswered.
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) {
    return webkit_user_message_new(wire::kBytesRefused,
                                   g_variant_new_string("malformed bytes request"));
  }
  const char* frame = nullptr;
  const char* token = nullptr;
  // With "&s" the pointers borrow from the message's variant and are valid only while the message
  // is.
  g_variant_get(parameters, "(&s&s)", &frame, &token);
  auto bytes = shell::take_channel_bytes(*shell.channels(), window.label,
                                         shell.is_local_address(frame), token);
  if (!bytes) {
    return webkit_user_message_new(wire::kBytesRefused,
                                   g_variant_new_string(bytes.error().c_str()));
  }
  // Nothing to map, so only the zero length goes back, with no file.
  if (bytes->empty()) return webkit_user_message_new(wire::kBytesMessage, g_variant_new_uint64(0));
  auto file = sealed_memory_file(*bytes);
  if (!file) {
    return webkit_user_message_new(wire::kBytesRefused, g_variant_new_string(file.error().c_str()));
  }
  return webkit_user_message_new_with_fd_list(wire::kBytesMessage,
                                              g_variant_new_uint64(bytes->size()), file->get());
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto& window = *static_cast<WebviewWindow*>(data);
  // Returning FALSE for other names leaves those messages to other handlers.
  if (g_strcmp0(webkit_user_message_get_name(message), wire::kBytesMessage) != 0) return FALSE;
  guard_callback("answering a bytes request", [&] {
    webkit_user_message_send_reply(message, bytes_answer(*window.shell, window, message));
  });
  return TRUE;
}

}  // namespace

// canonical resolves links and fails when the path is missing. A result that is not a directory
// also gives nullopt, which means no extension gets installed.
std::optional<std::filesystem::path> web_extensions_dir(
    const std::optional<std::filesystem::path>& configured) {
  std::filesystem::path dir;
  if (configured) {
    dir = *configured;
  } else {
    // Beside the program, never from the environment or the user's folders.
    auto exe = process::own_executable();
    if (!exe) return std::nullopt;
    dir = std::filesystem::path(*exe).parent_path() / KWENLO_WEB_EXTENSIONS_FROM_BINDIR;
  }
  std::error_code error;
  auto found = std::filesystem::canonical(dir, error);
  if (error || !std::filesystem::is_directory(found, error)) return std::nullopt;
  return found;
}

gulong install_web_extensions(GtkShell& shell, const std::optional<std::filesystem::path>& dir) {
  // 0 means no handler was connected.
  if (!dir) return 0;
  auto setup =
      std::make_unique<ExtensionSetup>(ExtensionSetup{dir->string(), shell.local_origins()});
  // The closure owns the setup from here on, and the destroy lambda deletes it when the handler is
  // disconnected.
  return g_signal_connect_data(
      webkit_web_context_get_default(), "initialize-web-extensions", G_CALLBACK(on_initialize),
      setup.release(), [](gpointer held, GClosure*) { delete static_cast<ExtensionSetup*>(held); },
      GConnectFlags{});
}

void install_bytes_answers(WebviewWindow& window) {
  // The window is passed by address, so it must outlive this connection on its view.
  g_signal_connect(window.view.get(), "user-message-received", G_CALLBACK(on_user_message),
                   &window);
}

}  // namespace kwenlo::gtk
