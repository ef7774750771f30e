// The benchmark program's runner.  Besides the usual report it watches the
// program-wide flags (bench/benchState.h): a benchmark that leaves one
// changed is named on the error stream with what it left, the flags are put
// back before the next benchmark, and the program ends with status 1.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bench/benchState.h"

namespace {

class WatchingReporter : public benchmark::BenchmarkReporter {
public:
    explicit WatchingReporter(benchmark::BenchmarkReporter* shown) : shown(shown), baseline(ProgramFlags::now()) {}

    bool ReportContext(const Context& context) override { return shown->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        shown->ReportRuns(runs);
        std::string left = ProgramFlags::now().changesSince(baseline);
        if (left.empty())
            return;
        ++leaks;
        fprintf(stderr, "%s left the program's flags changed: %s\n",
                runs.empty() ? "a benchmark" : runs.front().benchmark_name().c_str(), left.c_str());
        fflush(stderr);
        baseline.restore();
    }

    void Finalize() override { shown->Finalize(); }

    int leaks = 0;

private:
    benchmark::BenchmarkReporter* shown;
    ProgramFlags baseline;
};

std::unique_ptr<benchmark::BenchmarkReporter> shownReporter(int argc, char** argv)
{
    std::string format = "console";
    bool tabular = false;
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--benchmark_format=", 19) == 0)
            format = argv[i] + 19;
        else if (strcmp(argv[i], "--benchmark_counters_tabular=true") == 0 ||
                 strcmp(argv[i], "--benchmark_counters_tabular") == 0)
            tabular = true;
    }
    if (format == "json")
        return std::make_unique<benchmark::JSONReporter>();
    if (format == "csv") {
        // Still the library's own csv output, though it marks it as going.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        return std::make_unique<benchmark::CSVReporter>();
#pragma GCC diagnostic pop
    }
    int options = benchmark::ConsoleReporter::OO_None;
    if (isatty(fileno(stdout)))
        options |= benchmark::ConsoleReporter::OO_Color;
    if (tabular)
        options |= benchmark::ConsoleReporter::OO_Tabular;
    return std::make_unique<benchmark::ConsoleReporter>((benchmark::ConsoleReporter::OutputOptions)options);
}

}  // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<benchmark::BenchmarkReporter> shown = shownReporter(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    WatchingReporter watcher(shown.get());
    benchmark::RunSpecifiedBenchmarks(&watcher);
    benchmark::Shutdown();
    return watcher.leaks ? 1 : 0;
}
