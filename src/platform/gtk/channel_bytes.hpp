#pragma once
// A response channel's bytes handed to the page through the web-process extension: the host
// loads the extension into every web process and answers its requests for bytes with a sealed
// memory file that the page's ArrayBuffer is mapped over.
#include <filesystem>
#include <optional>

#include "platform/gtk/gtk_shell.hpp"

namespace kwenlo::gtk {

// Where the extension lives: `configured` when given, else beside the program in the installed
// layout (<prefix>/lib/kwenlo/web-extensions for <prefix>/bin/kwenlo). None when it is not
// there: bytes then come by the one-time address.
std::optional<std::filesystem::path> web_extensions_dir(
    const std::optional<std::filesystem::path>& configured);

// Sets the extension's folder and its data (the local origins) on the default context before
// its first web process starts. Returns the handler id to disconnect, 0 when there is none.
gulong install_web_extensions(GtkShell& shell, const std::optional<std::filesystem::path>& dir);

// Answers the extension's requests for bytes from this window's pages.
void install_bytes_answers(WebviewWindow& window);

}  // namespace kwenlo::gtk
