// Rendering an entry page of about 5 KiB with its four values and three hidden inputs into a
// string, against copying the same template bytes (from memory, and from the file the way
// the engine reads it) in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tmcom/comCgiTemplate.h"

namespace {

// The shipped Japanese entry page, followed by enough page text to reach about 5 KiB.
std::string EntryPageTemplate() {
    std::ifstream in(std::string(KRWML_SOURCE_DIR) + "/dist/krwmlpage/ja/krwmlflashtop.html");
    std::stringstream page;
    page << in.rdbuf();
    std::string text = page.str();
    size_t bodyEnd = text.find("</main>");
    if (bodyEnd == std::string::npos) bodyEnd = text.size();
    std::string filler;
    for (int i = 0; filler.size() + text.size() < 5 * 1024; ++i) {
        filler += "<p class=\"note\">$aname$ の画面 " + std::to_string(i) +
                  ": ブラウザーの設定で JavaScript と Flash を有効にしてください。"
                  "<a href=\"$docroot$help/flash.html\">ヘルプ</a></p>\n";
    }
    text.insert(bodyEnd, filler);
    return text;
}

class TemplateFile {
  public:
    TemplateFile() {
        char pattern[] = "/tmp/krwmlbench.XXXXXX";
        int fd = mkstemp(pattern);
        path_ = pattern;
        text_ = EntryPageTemplate();
        if (fd < 0 || write(fd, text_.data(), text_.size()) != static_cast<ssize_t>(text_.size())) {
            fprintf(stderr, "cannot write %s\n", pattern);
            exit(1);
        }
        close(fd);
    }
    ~TemplateFile() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }
    const std::string& text() const { return text_; }

  private:
    std::string path_;
    std::string text_;
};

TemplateFile& Page() {
    static TemplateFile page;
    return page;
}

const char* const kNames[] = {"servertype", "docroot", "aname", "lang"};
const char* const kValues[] = {"WIN", "/krwmlroot/", "Korvel - Group eMail for Flash", "ja"};
const int32_t kFlags[] = {0, 0, 0, 0};

void BM_RenderEntryPage(benchmark::State& state) {
    std::string out;
    for (auto _ : state) {
        out.clear();
        int32_t rc = CgiRenderTemplateToString(out, Page().path().c_str(), kNames, kValues, kFlags,
                                               4, -1, -1, nullptr);
        if (rc != 0) state.SkipWithError("rendering failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().text().size()));
    state.counters["template_bytes"] = static_cast<double>(Page().text().size());
    state.counters["output_bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_RenderEntryPage);

// Baseline: the template's bytes copied into a string.
void BM_CopyTemplateBytes(benchmark::State& state) {
    std::string out;
    const std::string& text = Page().text();
    for (auto _ : state) {
        out.assign(text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CopyTemplateBytes);

// Baseline: the template file opened, read and copied into a string, as the engine does
// before any marker work.
void BM_CopyTemplateFile(benchmark::State& state) {
    std::string out;
    char buffer[16384];
    for (auto _ : state) {
        out.clear();
        FILE* file = fopen(Page().path().c_str(), "r");
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, got);
        fclose(file);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().text().size()));
}
BENCHMARK(BM_CopyTemplateFile);

}  // namespace

BENCHMARK_MAIN();
