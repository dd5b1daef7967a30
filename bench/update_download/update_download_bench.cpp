// Downloading a large signed update in the running app, under Xvfb, from a local HTTPS
// server on loopback that sends as fast as it can:
//   1. the page's smoothness: the longest gap between requestAnimationFrame callbacks
//      from the first "downloading" push to "downloaded" (target < 50 ms);
//   2. the throughput of the app's download (archive bytes over the same interval)
//      against `curl` fetching the same file from the same server in the same run
//      (target >= 0.8).
// The first download is the app's periodic check, ten seconds after start. After each
// download curl fetches the file once while the app idles with the page still drawing,
// then the page asks for the next one with tarnel.updates.check(), so that both see
// the same machine at about the same time.
//
//   update_download_bench --app PATH --extension PATH --key SECRET_KEY [--megabytes 200] [--runs 3]
//
// PATH is an app built for https://localhost:5443/latest.json whose public key matches
// SECRET_KEY (a minisign key without password).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "harness.h"
#include "support/base64.h"
#include "support/test_https_server.h"
#include "update_server.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnel::e2e;
using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr std::size_t send_chunk = 1 << 20;

// Reports one line per finished download: the longest frame gap, the time from the
// first "downloading" push to "downloaded", and the pushes seen in between.
std::string bench_page(int runs) {
    return std::string(R"(<!doctype html><html><head><meta charset=utf-8><title>Tarnel</title>)") +
           WebOrigin::report_script_tag + R"(</head><body><div id=spin>0</div><script>
        const runs = )" + std::to_string(runs) + R"(;
        let done = 0, watching = false, last = 0, longest = 0, started = 0, pushes = 0;
        const frame = () => {
            const now = performance.now();
            if (watching) longest = Math.max(longest, now - last);
            last = now;
            document.getElementById('spin').textContent = Math.round(now);
            requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
        tarnel.updates.onChange(s => {
            if (s.status === 'downloading') {
                if (!watching) {
                    watching = true;
                    started = last = performance.now();
                    longest = 0;
                    pushes = 0;
                }
                ++pushes;
            } else if (s.status === 'downloaded' && watching) {
                watching = false;
                e2eReport('run:' + JSON.stringify({gap: longest, ms: performance.now() - started, pushes}));
                if (++done < runs) fetch('/next').then(() => tarnel.updates.check());
            } else if (s.status === 'error') {
                e2eReport('error:' + s.error);
            }
        });
        onload = () => e2eReport('loaded');
    </script></body></html>)";
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Failure {
    std::string message;
};

std::expected<void, Failure> run(const Harness& harness, const std::vector<std::string>& argv) {
    auto result = harness.run(argv, 600s);
    if (!result) return std::unexpected(Failure{argv[0] + ": " + result.error().message});
    if (!result->status.success()) return std::unexpected(Failure{argv[0] + ": " + result->errors});
    return {};
}

/// A tar.gz of incompressible files about `megabytes` large, below a "Tarnel" folder.
std::expected<fs::path, Failure> make_archive(const Harness& harness, std::size_t megabytes) {
    const auto source = harness.work_dir() / "source" / "Tarnel";
    fs::create_directories(source);
    std::mt19937_64 random(1);
    std::string data(8 << 20, '\0');
    for (std::size_t i = 0; i < (megabytes + 7) / 8; ++i) {
        for (std::size_t j = 0; j + 8 <= data.size(); j += 8) {
            const std::uint64_t word = random();
            std::memcpy(data.data() + j, &word, 8);
        }
        std::ofstream(source / ("part" + std::to_string(i)), std::ios::binary) << data;
    }
    const auto archive = harness.work_dir() / "update.tar.gz";
    if (auto made = run(harness, {"tar", "-czf", archive.string(), "-C", source.parent_path().string(), "Tarnel"});
        !made)
        return std::unexpected(made.error());
    fs::remove_all(source.parent_path());
    return archive;
}

std::string manifest_for(const std::string& signature) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(signature.data());
    const Json manifest = {
        {"version", "v9.9.9"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", "https://localhost:" + std::to_string(update_port) + "/update.tar.gz"},
            {"signature", tarnel::base64_encode(std::span(bytes, signature.size()))}}}}},
    };
    return manifest.dump();
}

struct AppRun {
    double gap_ms = 0;
    double seconds = 0;
    int pushes = 0;
};

/// Holds the page's request for the next download until the bench lets it go.
class Gate {
public:
    void wait_open(int count) {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return open_ >= count; });
    }
    void open(int count = 1) {
        {
            std::lock_guard lock(mutex_);
            open_ += count;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    int open_ = 0;
};

struct Results {
    std::size_t archive_bytes = 0;
    std::vector<AppRun> app;
    std::vector<double> curl_seconds;
};

std::expected<Results, Failure> measure(const std::string& app, const std::string& extension,
                                        const std::string& key, std::size_t megabytes, int runs) {
    // Outlives the harness, whose web server waits for a held request when it stops.
    Gate gate;
    std::atomic<int> asked = 0;
    auto started = Harness::start();
    if (!started) return std::unexpected(Failure{started.error().message});
    Harness& harness = **started;
    struct Release {
        Gate& gate;
        ~Release() { gate.open(1 << 20); }
    } release{gate};
    harness.main_origin().add_page("/", bench_page(runs));
    harness.main_origin().add_handler("/next", [&](const httplib::Request&, httplib::Response& response) {
        gate.wait_open(++asked);
        response.set_content("go", "text/plain");
    });

    auto archive = make_archive(harness, megabytes);
    if (!archive) return std::unexpected(archive.error());
    const auto signature = archive->string() + ".minisig";
    if (auto signed_ = run(harness, {"minisign", "-S", "-s", key, "-m", archive->string(), "-x", signature,
                                     "-t", "tarnel 9.9.9"});
        !signed_)
        return std::unexpected(signed_.error());
    Results results;
    results.archive_bytes = fs::file_size(*archive);
    tarnel::testing::TestCertificates certificates;
    UpdateServer server(certificates, manifest_for(read_file(signature)), read_file(*archive), send_chunk);
    fs::remove(*archive);
    if (!server.start()) return std::unexpected(Failure{"port 5443 is taken"});

    // The app runs from a bundle folder of its own: a pending update left at exit is
    // installed there, never over the build tree.
    const auto bundle = harness.work_dir() / "Tarnel";
    fs::create_directories(bundle);
    fs::create_directories(bundle / "web-extensions");
    if (auto copied = run(harness, {"strip", "-o", (bundle / "tarnel-app").string(), app}); !copied)
        return std::unexpected(copied.error());
    if (auto copied = run(harness, {"cp", extension, (bundle / "web-extensions").string()}); !copied)
        return std::unexpected(copied.error());
    auto process = harness.launch({(bundle / "tarnel-app").string()}, {{"SSL_CERT_FILE", certificates.ca_file().string()}});
    if (!process) return std::unexpected(Failure{process.error().message});
    for (int i = 0; i < runs; ++i) {
        auto report = harness.wait_for_report(
            [n = 0, i](const Report& report) mutable {
                return report.message.starts_with("error:") || (report.message.starts_with("run:") && n++ == i);
            },
            600s);
        if (!report) return std::unexpected(Failure{"no download finished: " + (*process)->stderr_text()});
        if (report->message.starts_with("error:")) return std::unexpected(Failure{report->message});
        const auto measured = Json::parse(report->message.substr(4));
        results.app.push_back({measured["gap"].get<double>(), measured["ms"].get<double>() / 1000,
                               measured["pushes"].get<int>()});

        auto fetched = harness.run({"curl", "-sS", "--cacert", certificates.ca_file().string(), "-o", "/dev/null",
                                    "-w", "%{size_download} %{time_total}",
                                    "https://localhost:" + std::to_string(update_port) + "/update.tar.gz"},
                                   600s);
        gate.open();
        if (!fetched || !fetched->status.success())
            return std::unexpected(Failure{"curl: " + (fetched ? fetched->errors : fetched.error().message)});
        std::size_t bytes = 0;
        double seconds = 0;
        std::istringstream(fetched->output) >> bytes >> seconds;
        if (bytes != results.archive_bytes) return std::unexpected(Failure{"curl got " + fetched->output});
        results.curl_seconds.push_back(seconds);
    }
    (*process)->kill();
    return results;
}

}  // namespace

int main(int argc, char** argv) {
    std::string app;
    std::string extension;
    std::string key;
    std::size_t megabytes = 200;
    int runs = 3;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--app" && i + 1 < argc)
            app = argv[++i];
        else if (arg == "--extension" && i + 1 < argc)
            extension = argv[++i];
        else if (arg == "--key" && i + 1 < argc)
            key = argv[++i];
        else if (arg == "--megabytes" && i + 1 < argc)
            megabytes = std::max(1UL, std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            usage = true;
    }
    if (usage || app.empty() || extension.empty() || key.empty()) {
        std::fprintf(stderr, "usage: update_download_bench --app PATH --extension PATH --key SECRET_KEY "
                             "[--megabytes N] [--runs N]\n");
        return 2;
    }

    auto results = measure(app, extension, key, megabytes, runs);
    if (!results) {
        std::fprintf(stderr, "%s\n", results.error().message.c_str());
        return 1;
    }
    const double megabytes_sent = static_cast<double>(results->archive_bytes) / 1e6;
    std::vector<double> gaps, ratios;
    for (std::size_t i = 0; i < results->app.size(); ++i) {
        const auto& run = results->app[i];
        const double app_rate = megabytes_sent / run.seconds;
        const double curl_rate = megabytes_sent / results->curl_seconds[i];
        std::printf("run %zu: app %6.1f MB/s, curl %6.1f MB/s, ratio %.2f; longest frame gap %5.1f ms; %d pushes\n",
                    i + 1, app_rate, curl_rate, app_rate / curl_rate, run.gap_ms, run.pushes);
        gaps.push_back(run.gap_ms);
        ratios.push_back(app_rate / curl_rate);
    }
    std::printf("archive %.1f MB, %d runs\n", megabytes_sent, runs);
    std::printf("longest frame gap: median %.1f ms, worst %.1f ms (target < 50); worst / target %.2f\n",
                median(gaps), *std::max_element(gaps.begin(), gaps.end()),
                *std::max_element(gaps.begin(), gaps.end()) / 50.0);
    std::printf("throughput app / curl: median %.2f, best %.2f (target >= 0.8)\n", median(ratios),
                *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
