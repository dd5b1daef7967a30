/*
 * Writes a one-line failure report to standard error with raw write calls, retrying partial
 * writes, then ends the process at once with status 1.
 */
#include "shell/abort.h"

#include <unistd.h>

#include <string>

namespace tarnel::shell {

void abort_start(std::string_view message, std::string_view error) {
    std::string line;
    line.append(message).append(": ").append(error).append("\n");
    for (std::size_t written = 0; written < line.size();) {
        const auto n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::_exit(1);
}

}  // namespace tarnel::shell
