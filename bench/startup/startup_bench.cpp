// Start-up cost of one window on a local page, for our app and its peers, each measured
// the same way under a fresh Xvfb: time from spawn to the page's onload beacon reaching
// the local server, and the process tree's PSS 3 s after that. Median of N runs.
//
//   startup_bench [--app build/src/tarnel]... [--runs 5] [--no-chromium]
//
// Each --app is measured as built and with compositing turned off from outside
// (WEBKIT_DISABLE_COMPOSITING_MODE=1); several builds can be compared in one run.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

using namespace tarnel::e2e;
using namespace std::chrono_literals;

constexpr const char* minibrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
constexpr const char* chromium = "/usr/bin/chromium";
// Memory is read this long after the onload beacon arrives, not at the moment it arrives.
constexpr auto settle_time = 3s;

// Its onload beacon sends "loaded" to /report, which is the report measure_once waits for to stop
// the clock.
constexpr const char* bench_page = R"(<!doctype html>
<html lang="pt-BR"><head><meta charset="utf-8"><title>Tarnel</title></head>
<body><h1>Bem-vindo ao Tarnel</h1><p>Página de medida de início.</p>
<script>onload = () => navigator.sendBeacon("/report", "loaded");</script>
</body></html>)";

// The name labels the printed row and is the key print_ratios looks peers up by; environment is
// handed to the launch on top of the harness's own.
struct Program {
    std::string name;
    // Builds the command line for one run; the harness gives a fresh work folder.
    std::function<std::vector<std::string>(const Harness&)> command;
    Environment environment;
};

struct Sample {
    double seconds = 0;
    double pss_mb = 0;
    double rss_mb = 0;
};

struct Memory {
    long pss_kb = 0;
    long rss_kb = 0;
};

// Sums the "Pss:" and "Rss:" lines of /proc/PID/smaps_rollup over every process in the tree; a
// line such as "Pss:   12345 kB" adds 12345, since atol skips the spaces and stops at " kB". A
// file that cannot be opened adds nothing. PSS splits shared pages among the processes sharing
// them, so its sum over the tree counts each page once, while the RSS sum counts shared pages in
// every process.
Memory tree_memory(pid_t root) {
    Memory total;
    for (pid_t pid : process_tree(root)) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);) {
            if (line.starts_with("Pss:")) total.pss_kb += std::atol(line.c_str() + 4);
            if (line.starts_with("Rss:")) total.rss_kb += std::atol(line.c_str() + 4);
        }
    }
    return total;
}

// Each run gets a fresh harness, so nothing from an earlier run is left in its server or work
// folder.
std::expected<Sample, HarnessError> measure_once(const Program& program) {
    auto harness = Harness::start();
    if (!harness) return std::unexpected(harness.error());
    (*harness)->main_origin().add_page("/", bench_page);

    auto argv = program.command(**harness);
    // Taken after the command line is built and just before launch, so only spawn to beacon is
    // timed, using the beacon's receive time rather than the moment wait_for_report returns.
    auto spawned_at = std::chrono::steady_clock::now();
    auto process = (*harness)->launch(argv, program.environment);
    if (!process) return std::unexpected(process.error());
    auto loaded = (*harness)->wait_for_report(message_is("loaded"), 120s);
    if (!loaded)
        return std::unexpected(HarnessError{program.name + " did not load the page: " +
                                            (*process)->stderr_text()});
    std::this_thread::sleep_for(settle_time);
    auto memory = tree_memory((*process)->pid());
    // Kilobytes over 1024 give the megabytes printed.
    return Sample{
        .seconds = std::chrono::duration<double>(loaded->received_at - spawned_at).count(),
        .pss_mb = memory.pss_kb / 1024.0,
        .rss_mb = memory.rss_kb / 1024.0,
    };
}

// An even count averages the two middle values: {1, 3, 5, 7} gives 4.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Result {
    std::string name;
    Sample median;
};

// Looks the peer up by its exact name; when it was not measured, as with chromium missing or
// --no-chromium, nothing is printed. Every row is divided by the peer's medians, so the peer's own
// row reads 1.00x.
void print_ratios(const std::vector<Result>& results, const std::string& peer) {
    auto it = std::find_if(results.begin(), results.end(),
                           [&](const Result& r) { return r.name == peer; });
    if (it == results.end()) return;
    std::printf("\nratios against %s (time, PSS, RSS):\n", peer.c_str());
    for (const auto& r : results)
        std::printf("  %-32s %5.2fx %5.2fx %5.2fx\n", r.name.c_str(),
                    r.median.seconds / it->median.seconds, r.median.pss_mb / it->median.pss_mb,
                    r.median.rss_mb / it->median.rss_mb);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> apps;
    int runs = 5;
    bool with_chromium = true;
    // Any unknown argument or a flag without its value ends in the usage line and status 2; --runs
    // below 1, or not a number, becomes 1.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--app" && i + 1 < argc)
            apps.push_back(argv[++i]);
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--no-chromium")
            with_chromium = false;
        else {
            std::fprintf(stderr, "usage: startup_bench [--app PATH]... [--runs N] [--no-chromium]\n");
            return 2;
        }
    }

    // Set in the launched program's environment, so the same binary is measured both ways without
    // rebuilding.
    const Environment no_compositing{{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}};
    auto page_url = [](const Harness& h) { return h.main_origin().url("/"); };
    std::vector<Program> programs;
    // Each app appears twice, labelled by its file name alone, once as built and once with
    // compositing off.
    for (const auto& app : apps) {
        const auto name = std::filesystem::path(app).filename().string();
        programs.push_back({name, [app](const Harness&) { return std::vector{app}; }, {}});
        programs.push_back({name + " (compositing off)", [app](const Harness&) { return std::vector{app}; },
                            no_compositing});
    }
    programs.push_back({"MiniBrowser",
                        [&](const Harness& h) { return std::vector<std::string>{minibrowser, page_url(h)}; },
                        {}});
    programs.push_back({"MiniBrowser (compositing off)",
                        [&](const Harness& h) { return std::vector<std::string>{minibrowser, page_url(h)}; },
                        no_compositing});
    // Chromium is added only when the file is executable; its profile lives in the harness's work
    // folder, so each run starts with a new one.
    if (with_chromium && ::access(chromium, X_OK) == 0)
        programs.push_back({"chromium --app",
                            [&](const Harness& h) {
                                return std::vector<std::string>{
                                    chromium, "--no-sandbox", "--disable-gpu", "--disable-quic",
                                    "--no-first-run", "--disable-background-networking",
                                    "--disable-component-update", "--disable-sync",
                                    "--user-data-dir=" + (h.work_dir() / "chromium").string(),
                                    "--app=" + page_url(h)};
                            },
                            {}});

    // Runs alternate between programs so that a change in the machine's load over the
    // benchmark falls on all of them alike.
    std::vector<std::vector<Sample>> samples(programs.size());
    // Makes runs + 1 passes: with --runs 5 each program starts 6 times and the last 5 are kept. A
    // failure in any run ends the whole benchmark with status 1.
    for (int run = 0; run <= runs; ++run) {
        for (size_t i = 0; i < programs.size(); ++i) {
            auto sample = measure_once(programs[i]);
            if (!sample) {
                std::fprintf(stderr, "%s\n", sample.error().message.c_str());
                return 1;
            }
            if (run > 0) samples[i].push_back(*sample);  // run 0 warms the page cache
        }
    }

    std::vector<Result> results;
    std::printf("%-32s %10s %10s %10s   (median of %d, after one warm-up run)\n", "program",
                "load s", "PSS MB", "RSS MB", runs);
    for (size_t i = 0; i < programs.size(); ++i) {
        std::vector<double> seconds, pss, rss;
        for (const auto& sample : samples[i]) {
            seconds.push_back(sample.seconds);
            pss.push_back(sample.pss_mb);
            rss.push_back(sample.rss_mb);
        }
        // Each figure's median is taken on its own, so the median time and median PSS can come
        // from different runs.
        Result result{programs[i].name, {median(seconds), median(pss), median(rss)}};
        std::printf("%-32s %10.3f %10.0f %10.0f   load s min..max %.3f..%.3f\n",
                    result.name.c_str(), result.median.seconds, result.median.pss_mb,
                    result.median.rss_mb, *std::min_element(seconds.begin(), seconds.end()),
                    *std::max_element(seconds.begin(), seconds.end()));
        results.push_back(result);
    }
    // MiniBrowser is always measured, so this table is always printed; the chromium one only when
    // chromium was run.
    print_ratios(results, "MiniBrowser");
    print_ratios(results, "chromium --app");
    return 0;
}
