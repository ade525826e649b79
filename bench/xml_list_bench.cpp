// What reading a list answer costs per item as the list grows: the domain and
// record readers walk the list once, so the time per item stays flat from
// 1,000 to 100,000 items. BM_IndexedWalk reads the same answers by child
// position, the walk the readers used to make, for the contrast: its time per
// item grows with the list. BM_StreamRecords reads a list of up to 1,000,000
// records as it would arrive, in pieces, never holding the answer: the
// memory it takes (rss_growth_mb, the peak RSS over what it was before the
// first read) stays that of the pieces and the parser, whatever the length.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "platform/XmlDocument.h"
#include "service/ApiAnswers.h"

namespace {

std::string DomainAnswer(int items) {
    std::string answer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qelvio>\n  <status><code>1</code></status>\n"
                         "  <domains>\n";
    for (int i = 0; i < items; ++i)
        answer += "    <domain><id>" + std::to_string(1000 + i) + "</id><name>d" + std::to_string(i) +
                  ".example</name><records>3</records><status>enable</status></domain>\n";
    return answer + "  </domains>\n</qelvio>\n";
}

std::string RecordAnswer(int items) {
    std::string answer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qelvio>\n  <status><code>1</code></status>\n"
                         "  <records>\n";
    for (int i = 0; i < items; ++i)
        answer += "    <record><id>" + std::to_string(1000 + i) + "</id><name>h" + std::to_string(i) +
                  "</name><type>A</type><line>default</line><value>192.0.2." + std::to_string(i % 256) +
                  "</value><mx>10</mx><ttl>600</ttl><enabled>1</enabled></record>\n";
    return answer + "  </records>\n</qelvio>\n";
}

// Seconds per item, shown with a unit prefix ("250n" is 250 ns).
void PerItem(benchmark::State& state, int items) {
    state.SetItemsProcessed(state.iterations() * items);
    state.counters["per_item"] = benchmark::Counter(
        items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReadDomains(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const std::string answer = DomainAnswer(items);
    std::vector<halvorn::DomainItem> out;
    for (auto _ : state) {
        if (halvorn::ReadDomains(answer, out) != "成功" || out.size() != static_cast<std::size_t>(items))
            state.SkipWithError("answer not read");
        benchmark::DoNotOptimize(out.data());
    }
    PerItem(state, items);
}
BENCHMARK(BM_ReadDomains)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ReadRecords(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const std::string answer = RecordAnswer(items);
    std::vector<halvorn::RecordItem> out;
    for (auto _ : state) {
        if (halvorn::ReadRecords(answer, out) != "成功" || out.size() != static_cast<std::size_t>(items))
            state.SkipWithError("answer not read");
        benchmark::DoNotOptimize(out.data());
    }
    PerItem(state, items);
}
BENCHMARK(BM_ReadRecords)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The parse alone, to tell libxml2's share from the walk's.
void BM_ParseOnly(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const std::string answer = RecordAnswer(items);
    for (auto _ : state) {
        const halvorn::XmlDocument doc(answer);
        benchmark::DoNotOptimize(&doc);
    }
    PerItem(state, items);
}
BENCHMARK(BM_ParseOnly)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The old walk: parse, then Child(i) for every i. Stops at 20,000 items; at
// 100,000 one read takes minutes.
void BM_IndexedWalk(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const std::string answer = DomainAnswer(items);
    for (auto _ : state) {
        const halvorn::XmlDocument doc(answer);
        const halvorn::XmlNode list = doc.DocumentElement().Child(1);
        std::size_t names = 0;
        const std::size_t count = list.ChildCount();
        for (std::size_t i = 0; i < count; ++i) names += list.Child(i).ChildText("name").size();
        benchmark::DoNotOptimize(names);
    }
    PerItem(state, items);
}
BENCHMARK(BM_IndexedWalk)->Arg(1'000)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

double PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// What a pass keeps of each record is counted, not kept: the memory is the
// reader's own.
void BM_StreamRecords(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const double before = PeakRssMb();
    constexpr std::size_t kPiece = 16u << 10;  // about what libcurl hands over at a time
    for (auto _ : state) {
        std::size_t read = 0, bytes = 0;
        halvorn::XmlListReader reader("code", halvorn::kRecordSyncFields,
                                      [&](const halvorn::XmlListItem& item) { bytes += item.ChildText("value").size(); ++read; });
        std::string piece = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qelvio>\n  <status><code>1</code></status>\n"
                            "  <records>\n";
        bool ok = true;
        for (int i = 0; i < items && ok; ++i) {
            piece += "    <record><id>" + std::to_string(1000 + i) + "</id><name>h" + std::to_string(i) +
                     "</name><type>A</type><line>default</line><value>192.0.2." + std::to_string(i % 256) +
                     "</value><mx>10</mx><ttl>600</ttl><enabled>1</enabled></record>\n";
            if (piece.size() >= kPiece) {
                ok = reader.Feed(piece);
                piece.clear();
            }
        }
        piece += "  </records>\n</qelvio>\n";
        if (!ok || !reader.Feed(piece) || !reader.Finish() || read != static_cast<std::size_t>(items))
            state.SkipWithError("answer not read");
        benchmark::DoNotOptimize(bytes);
    }
    PerItem(state, items);
    state.counters["rss_growth_mb"] = PeakRssMb() - before;
}
BENCHMARK(BM_StreamRecords)->Arg(1'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
