// Writes its second argument to the path in its first with write_file_replacing and
// prints the error text, if any: lets a test run the write as another user.
#include <cstdio>
#include <string_view>

#include "support/file_write.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string_view text = argv[2];
    const auto result = tarnel::write_file_replacing(
        argv[1], std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (result) return 0;
    std::fputs(result.error().c_str(), stdout);
    return 1;
}
