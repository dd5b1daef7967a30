/*
 * Works out this build's package kind from a marker that packaging rewrites inside the binary,
 * turns it into the ordered manifest keys the updater looks up, and finds the running executable
 * and the bundle folder an update is installed into. The marker is read at run time and decoded by
 * package_kind_from_marker.
 */
#include "updates/platform.h"

#include <cstddef>

namespace tarnel {

namespace {

// Length of the marker text without its terminating NUL, which the array below adds.
constexpr std::size_t marker_size = 27;

}  // namespace

// The marker packaging patches in place: volatile so every read goes to the bytes in
// the binary, used so the linker keeps it, external so the text stays greppable.
extern volatile const char tarnel_package_kind_marker[marker_size + 1];
[[gnu::used]] volatile const char tarnel_package_kind_marker[marker_size + 1] = "__TARNEL_PACKAGE_KIND___UNK";

std::string package_kind_from_marker(std::string_view marker) {
    // A marker of any other length was not written by packaging, so it falls back to "app", as
    // does the untouched suffix "UNK".
    if (marker.size() != marker_size) return "app";
    const std::string_view kind = marker.substr(marker_size - 3);
    if (kind == "DEB") return "deb";
    if (kind == "RPM") return "rpm";
    if (kind == "APP") return "appimage";
    if (kind == "MSI") return "msi";
    if (kind == "NSS") return "nsis";
    return "app";
}

std::string package_kind() {
    std::string marker(marker_size, '\0');
    // Copied one volatile byte at a time, because a volatile array cannot be viewed through a
    // string_view; the NUL is left out.
    for (std::size_t i = 0; i < marker_size; ++i) marker[i] = tarnel_package_kind_marker[i];
    return package_kind_from_marker(marker);
}

std::vector<std::string> platform_keys(std::string_view kind) {
    const std::string base = std::string(updater_target) + "-" + std::string(updater_arch);
    // For kind "deb": "linux-x86_64-deb", then "linux-x86_64".
    return {base + "-" + std::string(kind), base};
}

std::string fallback_platforms_text(const std::vector<std::string>& keys) {
    std::string list = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) list += ", ";
        list += "\"" + keys[i] + "\"";
    }
    list += "]";
    return "None of the fallback platforms `" + list + "` were found in the response `platforms` object";
}

std::expected<std::filesystem::path, UpdaterError> current_executable() {
    std::error_code ec;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(UpdaterError{ec.message()});
    return executable;
}

std::optional<std::filesystem::path> bundle_path_of(const std::filesystem::path& executable) {
    std::filesystem::path folder = executable.parent_path();
    if (folder.empty()) return std::nullopt;
    // Example: /X.app/Contents/MacOS/x has folder /X.app/Contents/MacOS and gives /X.app, while
    // /opt/t/bin/t gives /opt/t/bin; a bare name with no folder gives nullopt.
    if (folder.string().find("Contents/MacOS") != std::string::npos) {
        folder = folder.parent_path().parent_path();
        if (folder.empty()) return std::nullopt;
    }
    return folder;
}

}  // namespace tarnel
