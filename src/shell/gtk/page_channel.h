#pragma once

// The page command channel between its web-process extension and the window.
namespace tarnel::shell::gtk::page_channel {

/// A page's call. Its parameters: the command name, its arguments as JSON text, the
/// address of the calling frame's document and whether that frame is the main frame.
inline constexpr char invoke[] = "tarnel.invoke";
inline constexpr char invoke_parameters[] = "(sssb)";

/// The answers to a call, each with one string: the value as JSON text, or the
/// rejection text.
inline constexpr char resolve[] = "tarnel.resolve";
inline constexpr char reject[] = "tarnel.reject";

/// The folder beside the application's executable that holds the extension.
inline constexpr char extensions_folder[] = "web-extensions";

}  // namespace tarnel::shell::gtk::page_channel
