// One launch of an application that has the instance guard, for the guard's tests. A
// later launch hands its working directory and arguments over and exits with 0 while
// the application is built; a first instance prints "first", ends as the event loop's
// end does (the guard removes its socket) and exits with 3.
#include <cstdio>

#include "signin/test_shell.h"

int main(int argc, char** argv) {
    {
        tarnel::testing::JournalApp app(
            std::vector<std::string>(argv, argv + argc),
            [](const tarnel::shell::App&, const std::vector<std::string>&, const std::string&) {});
        if (!app.app) return 1;
        std::puts("first");
    }
    return 3;
}
