// UTF-8 -> Shift_JIS (through ISO-2022-JP) of 1 MiB of Japanese text, as the download header
// converts file names: the indexed table lookups against plain scans of the same tables.
// Both variants run in the same process; compare their bytes_per_second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tmcom/comCgiCode.h"
#include "tmcom/comCgiCodeTable.h"

namespace {

// About 1 MiB of mixed text: kanji and kana (most of it), ASCII, half-width katakana.
const std::string& JapaneseText() {
    static const std::string text = [] {
        const char* pieces[] = {
            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",                          // 日本語
            "\xE3\x81\xAE\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB",  // のファイル
            "\xE4\xBC\x9A\xE8\xAD\xB0\xE8\xB3\x87\xE6\x96\x99",              // 会議資料
            "_2024.txt ",
            "\xEF\xBD\xB6\xEF\xBE\x9E\xEF\xBD\xB2",                          // half-width katakana
            "\xE3\x80\x81\xE8\xAB\x8B\xE6\xB1\x82\xE6\x9B\xB8\xE3\x80\x82",  // 、請求書。
            "\xE2\x91\xA0\xE2\x85\xB0\xE9\xAB\x99",  // NEC and IBM extensions
        };
        std::string t;
        for (size_t i = 0; t.size() < (1u << 20); ++i) t += pieces[i % 7];
        return t;
    }();
    return text;
}

template <int32_t (*ToJis)(const char*, char*)>
void Utf8ToSjis(benchmark::State& state) {
    const std::string& text = JapaneseText();
    std::vector<char> jis(text.size() * 4 + 8), sjis(text.size() * 4 + 8);
    for (auto _ : state) {
        ToJis(text.c_str(), jis.data());
        benchmark::DoNotOptimize(CgiJisToSjis(jis.data(), sjis.data()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

// Baseline: every character looked up by scanning the tables from the start.
BENCHMARK(Utf8ToSjis<CgiUtf8ToJisScanning>)
    ->Name("Utf8ToSjis/plain_scan")
    ->Unit(benchmark::kMillisecond);
// What callers get: the index built once from the same tables.
BENCHMARK(Utf8ToSjis<CgiUtf8ToJis>)->Name("Utf8ToSjis/indexed")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
