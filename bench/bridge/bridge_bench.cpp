// Page -> native -> page round trips: 10,000 sequential calls timed in the page, for
// our app's command channel and for a bare WebKitGTK script message handler (the floor
// this platform allows), alternating over several rounds under a fresh Xvfb each time.
//
// Our app is timed on `open_external` with an address that is not a web address: the
// call passes the web-process extension, the access check, dispatch and argument
// reading, and resolves without leaving the app, so nothing outside the round trip is
// measured.
//
// Even cross-origin isolated, the page's clock moves in steps (20 us here), a good part
// of one call; the percentiles are interpolated within the step they fall in, as for
// grouped data, so that a shift smaller than one step still shows.
//
//   bridge_bench --app build/src/tarnel [--app another/build/tarnel]... [--rounds 5] [--calls 10000]
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.h"

namespace {

using namespace tarnel::e2e;
using namespace std::chrono_literals;

// Cross-origin isolation lifts the clamp on performance.now() to a few microseconds.
void serve_isolated(WebOrigin& origin, const std::string& path, std::string body) {
    origin.add_handler(path, [body = std::move(body)](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cross-Origin-Opener-Policy", "same-origin");
        response.set_header("Cross-Origin-Embedder-Policy", "require-corp");
        response.set_header("Cache-Control", "no-store");
        response.set_content(body, "text/html; charset=utf-8");
    });
}

std::string bench_page(int calls) {
    return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Tarnel</title></head><body>
<script>
const calls = )" +
           std::to_string(calls) + R"(;
const warmup = 500;
function transport() {
  if (window.__tarnelShell)
    return { name: "tarnel",
             call: () => window.__tarnelShell.invoke("open_external", { url: "about:blank" }) };
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (handlers && handlers.bare)
    return { name: "bare",
             call: () => handlers.bare.postMessage(JSON.stringify({ command: "open_external",
                                                                    args: { url: "about:blank" } }))
                                      .then(JSON.parse) };
  return null;
}
function report(value) { navigator.sendBeacon("/report", JSON.stringify(value)); }
async function run() {
  const t = transport();
  if (!t) return report({ error: "no command channel on this page" });
  for (let i = 0; i < warmup; ++i) await t.call();
  const times = new Float64Array(calls);
  const start = performance.now();
  for (let i = 0; i < calls; ++i) {
    const before = performance.now();
    await t.call();
    times[i] = performance.now() - before;
  }
  const total = performance.now() - start;
  for (let i = 0; i < calls; ++i) times[i] = Math.round(times[i] * 1e6) / 1e6;
  times.sort();
  let step = Infinity;
  for (let i = 1; i < calls; ++i) if (times[i] > times[i - 1]) step = Math.min(step, times[i] - times[i - 1]);
  if (step === Infinity) step = 0;
  // A reading of v stands for calls that took from v - step/2 to v + step/2.
  function quantile(p) {
    const rank = calls * p;
    const value = times[Math.floor(rank)];
    let below = 0, through = 0;
    for (let i = 0; i < calls; ++i) {
      if (times[i] < value) ++below;
      else if (times[i] === value) ++through;
    }
    return value - step / 2 + ((rank - below) / through) * step;
  }
  report({ transport: t.name, isolated: crossOriginIsolated, step_us: step * 1000,
           p50_us: quantile(0.5) * 1000, p99_us: quantile(0.99) * 1000,
           per_second: calls / (total / 1000) });
}
onload = () => run().catch((e) => report({ error: String(e) }));
</script></body></html>)";
}

struct Program {
    std::string name;
    std::string transport;  // what the page must find
    std::function<std::vector<std::string>(const Harness&)> command;
};

struct Sample {
    double p50_us = 0;
    double p99_us = 0;
    double per_second = 0;
};

std::expected<Sample, HarnessError> measure_once(const Program& program, int calls) {
    auto harness = Harness::start();
    if (!harness) return std::unexpected(harness.error());
    serve_isolated((*harness)->main_origin(), "/", bench_page(calls));
    auto process = (*harness)->launch(program.command(**harness));
    if (!process) return std::unexpected(process.error());
    auto report = (*harness)->wait_for_report([](const Report&) { return true; }, 300s);
    if (!report)
        return std::unexpected(HarnessError{program.name + " sent no figures: " + (*process)->stderr_text()});
    auto json = nlohmann::json::parse(report->message, nullptr, false);
    if (!json.is_object() || json.contains("error") || json.value("transport", "") != program.transport ||
        !json.value("isolated", false))
        return std::unexpected(HarnessError{program.name + " reported " + report->message});
    return Sample{json["p50_us"].get<double>(), json["p99_us"].get<double>(),
                  json["per_second"].get<double>()};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "median (min..max)" of one figure over the rounds.
void print_spread(const char* label, const std::vector<double>& values, const char* format) {
    std::string pattern = std::string("  %-10s ") + format + "  (" + format + ".." + format + ")\n";
    std::printf(pattern.c_str(), label, median(values), *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> apps;
    int rounds = 5;
    int calls = 10000;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--app" && i + 1 < argc)
            apps.push_back(argv[++i]);
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--calls" && i + 1 < argc)
            calls = std::max(100, std::atoi(argv[++i]));
        else {
            apps.clear();
            break;
        }
    }
    if (apps.empty()) {
        std::fprintf(stderr, "usage: bridge_bench --app PATH... [--rounds N] [--calls N]\n");
        return 2;
    }

    std::vector<Program> programs = {
        {"bare WebKitGTK", "bare",
         [](const Harness& h) {
             return std::vector<std::string>{BARE_ROUNDTRIP, h.main_origin().url("/")};
         }},
    };
    for (const auto& app : apps)
        programs.push_back({app, "tarnel", [app](const Harness&) { return std::vector{app}; }});

    // Rounds alternate between the programs, so a change in the machine's load falls
    // on both alike; each round's ratio compares two runs made back to back.
    std::vector<std::vector<Sample>> samples(programs.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < programs.size(); ++i) {
            auto sample = measure_once(programs[i], calls);
            if (!sample) {
                std::fprintf(stderr, "%s\n", sample.error().message.c_str());
                return 1;
            }
            std::printf("round %d %-28s p50 %7.1f us  p99 %7.1f us  %7.0f calls/s\n", round + 1,
                        programs[i].name.c_str(), sample->p50_us, sample->p99_us, sample->per_second);
            std::fflush(stdout);
            samples[i].push_back(*sample);
        }
    }

    std::printf("\n%d sequential calls per run, median over %d rounds (min..max):\n", calls, rounds);
    for (size_t i = 0; i < programs.size(); ++i) {
        std::vector<double> p50, p99, rate;
        for (const auto& s : samples[i]) {
            p50.push_back(s.p50_us);
            p99.push_back(s.p99_us);
            rate.push_back(s.per_second);
        }
        std::printf("%s\n", programs[i].name.c_str());
        print_spread("p50 us", p50, "%.1f");
        print_spread("p99 us", p99, "%.1f");
        print_spread("calls/s", rate, "%.0f");
    }
    for (size_t i = 1; i < programs.size(); ++i) {
        std::vector<double> p50_ratio, p99_ratio, rate_ratio;
        for (int r = 0; r < rounds; ++r) {
            const auto& bare = samples[0][r];
            const auto& ours = samples[i][r];
            p50_ratio.push_back(ours.p50_us / bare.p50_us);
            p99_ratio.push_back(ours.p99_us / bare.p99_us);
            rate_ratio.push_back(ours.per_second / bare.per_second);
        }
        std::printf("\n%s / bare WebKitGTK, per round, median (min..max):\n", programs[i].name.c_str());
        print_spread("p50", p50_ratio, "%.2fx");
        print_spread("p99", p99_ratio, "%.2fx");
        print_spread("calls/s", rate_ratio, "%.2fx");
        // Other work on the machine only ever adds time, so on a shared machine each
        // program's least disturbed round is the fairer pair.
        auto best = [&](size_t program, auto figure, bool lowest) {
            std::vector<double> values;
            for (const auto& s : samples[program]) values.push_back(figure(s));
            return lowest ? *std::min_element(values.begin(), values.end())
                          : *std::max_element(values.begin(), values.end());
        };
        auto p50 = [](const Sample& s) { return s.p50_us; };
        auto p99 = [](const Sample& s) { return s.p99_us; };
        auto rate = [](const Sample& s) { return s.per_second; };
        std::printf("best round of each: p50 %.2fx  p99 %.2fx  calls/s %.2fx\n", best(i, p50, true) / best(0, p50, true),
                    best(i, p99, true) / best(0, p99, true), best(i, rate, false) / best(0, rate, false));
    }
    return 0;
}
