// What a later launch costs next to a cold start, measured in one run under the
// end-to-end harness: the wall time from spawning the app to its exit with status 0
// while a first instance runs, against the time from spawning the app with nothing
// running to its first page's onload beacon. Medians; the ratio should stay at or
// below 0.05.
//
//   second_launch_bench --app build/src/tarnel [--runs 5] [--launches 10]
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"

extern char** environ;

namespace {

using namespace tarnel::e2e;
using namespace std::chrono_literals;

constexpr const char* bench_page = R"(<!doctype html>
<html lang="pt-BR"><head><meta charset="utf-8"><title>Tarnel</title></head>
<body><h1>Bem-vindo ao Tarnel</h1>
<script>onload = () => navigator.sendBeacon("/report", "loaded");</script>
</body></html>)";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Spawns argv with environment and waits for it, without the harness's polling, so that
// a launch of a few milliseconds is measured as such. Seconds, or a negative value when
// it did not end with status 0.
double timed_run(const std::vector<std::string>& argv, const Environment& environment) {
    std::vector<std::string> env_text;
    for (const auto& [name, value] : environment) env_text.push_back(name + "=" + value);
    std::vector<char*> raw_argv, raw_env;
    for (const auto& arg : argv) raw_argv.push_back(const_cast<char*>(arg.c_str()));
    for (const auto& entry : env_text) raw_env.push_back(const_cast<char*>(entry.c_str()));
    raw_argv.push_back(nullptr);
    raw_env.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, raw_argv[0], nullptr, nullptr, raw_argv.data(), raw_env.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

struct Round {
    double cold = 0;
    std::vector<double> later;
};

std::expected<Round, HarnessError> measure_round(const std::string& app, int launches) {
    auto harness = Harness::start();
    if (!harness) return std::unexpected(harness.error());
    (*harness)->main_origin().add_page("/", bench_page);

    Round round;
    const auto spawned_at = std::chrono::steady_clock::now();
    auto first = (*harness)->launch({app});
    if (!first) return std::unexpected(first.error());
    auto loaded = (*harness)->wait_for_report(message_is("loaded"), 120s);
    if (!loaded)
        return std::unexpected(HarnessError{"the app did not load its page: " + (*first)->stderr_text()});
    round.cold = std::chrono::duration<double>(loaded->received_at - spawned_at).count();

    auto environment = (*harness)->app_environment();
    for (int i = 0; i < launches; ++i) {
        const double seconds = timed_run({app}, environment);
        if (seconds < 0) return std::unexpected(HarnessError{"a later launch did not end with status 0"});
        round.later.push_back(seconds);
    }
    if (!(*first)->running())
        return std::unexpected(HarnessError{"the first instance ended during the round"});
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    std::string app;
    int runs = 5;
    int launches = 10;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--app" && i + 1 < argc)
            app = argv[++i];
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--launches" && i + 1 < argc)
            launches = std::max(1, std::atoi(argv[++i]));
        else
            usage = true;
    }
    if (usage || app.empty()) {
        std::fprintf(stderr, "usage: second_launch_bench --app PATH [--runs N] [--launches N]\n");
        return 2;
    }

    std::vector<double> cold, later;
    // Round 0 warms the page cache and is not counted.
    for (int run = 0; run <= runs; ++run) {
        auto round = measure_round(app, launches);
        if (!round) {
            std::fprintf(stderr, "%s\n", round.error().message.c_str());
            return 1;
        }
        if (run == 0) continue;
        cold.push_back(round->cold);
        later.insert(later.end(), round->later.begin(), round->later.end());
    }
    const double cold_median = median(cold);
    const double later_median = median(later);
    std::printf("cold start to first page load: median %.3f s (min %.3f, max %.3f, %d runs)\n", cold_median,
                *std::min_element(cold.begin(), cold.end()), *std::max_element(cold.begin(), cold.end()),
                runs);
    std::printf("later launch to exit 0:        median %.4f s (min %.4f, max %.4f, %zu launches)\n",
                later_median, *std::min_element(later.begin(), later.end()),
                *std::max_element(later.begin(), later.end()), later.size());
    std::printf("ratio later / cold: %.4f (target <= 0.05)\n", later_median / cold_median);
    return 0;
}
