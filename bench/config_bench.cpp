// Key lookups scan the configuration texts; these measure a set-up sized one.
#include <benchmark/benchmark.h>

#include <string>

#include "shell/ConfigInterface.h"
#include "shell/config.h"

namespace {

void fillConfiguration(int lines)
{
    theConfiguration.clear();
    std::string text = "[ARGS]\r\n";
    // Each value refers to a key from an earlier line, apart from key0, which names itself: for i
    // = 7 the line reads key7 = "value {key3|x}".
    for (int i = 0; i < lines; ++i)
        text += "key" + std::to_string(i) + " = \"value {key" + std::to_string(i / 2) + "|x}\"\r\n";
    theConfiguration.appendText(text.c_str());
    // Both keys go in after all the generated ones, so a scan from the front has to pass every
    // filler line before it meets them.
    theConfiguration.appendText("target = 42\r\ntemplate = {local.1}/{target}\r\n");
}

void BM_ConfigIntOfTheLastKey(benchmark::State& state)
{
    fillConfiguration((int)state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(configInt("target"));
    theConfiguration.clear();
}
BENCHMARK(BM_ConfigIntOfTheLastKey)->Arg(100)->Arg(1000);

void BM_ConfigTextWithParameter(benchmark::State& state)
{
    fillConfiguration((int)state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(configText("template", "d"));
    theConfiguration.clear();
}
BENCHMARK(BM_ConfigTextWithParameter)->Arg(100)->Arg(1000);

void BM_ConfigSetString(benchmark::State& state)
{
    fillConfiguration((int)state.range(0));
    int n = 0;
    // The number changes on every pass (1, 2, 3 and so on), so no call stores the value that is
    // already there. The filler has no "counter", so the first call meets a configuration without
    // that key.
    for (auto _ : state)
        configSetInt("counter", ++n);
    theConfiguration.clear();
}
BENCHMARK(BM_ConfigSetString)->Arg(100)->Arg(1000);

}  // namespace
