// What the message table costs a request: the status code's message is read
// from Config.ini as it stands at each request. Parsing the file at every
// request (BM_ParsePerRequest) against reusing the parsed file while its
// identity holds (BM_CachedPerRequest), for the installed Config.ini in
// UTF-8 and the same file in GB18030.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/AnsiCodec.h"
#include "platform/IniFile.h"

namespace {

// The installed Config.ini, written out in the encoding asked for (0 UTF-8, 1 GB18030).
std::string ConfigFile(bool gb18030) {
    std::ifstream in(HALVORN_SOURCE_DIR "/resources/Config.ini", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto path = std::filesystem::temp_directory_path() /
                      (std::string("halvorn-bench-Config-") + (gb18030 ? "gb18030" : "utf8") + ".ini");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << (gb18030 ? halvorn::ToAnsi(text) : text);
    return path.string();
}

void BM_ParsePerRequest(benchmark::State& state) {
    const std::string path = ConfigFile(state.range(0) != 0);
    for (auto _ : state) {
        const halvorn::IniFile ini(path);
        benchmark::DoNotOptimize(ini.ReadString("WT2", "M1", "未知错误"));
    }
}
BENCHMARK(BM_ParsePerRequest)->ArgName("gb18030")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CachedPerRequest(benchmark::State& state) {
    const std::string path = ConfigFile(state.range(0) != 0);
    halvorn::IniFileCache cache;
    for (auto _ : state) benchmark::DoNotOptimize(cache.Current(path)->ReadString("WT2", "M1", "未知错误"));
}
BENCHMARK(BM_CachedPerRequest)->ArgName("gb18030")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
