// Rendering a message-page-sized template (about 5 KiB: markers, a form with text inputs,
// checkboxes, a SELECT and a TEXTAREA) with the HTML converter, in the three passes a page
// renderer makes. Baseline in the same run: handing the same template bytes to the writer
// unchanged, the floor any renderer pays.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "foundation/NUHtmlConv.h"

namespace {

constexpr int kRows = 26;

std::string PageTemplate() {
    std::string t =
        "<html>\n<head>\n<!--meta_s-->\n<meta http-equiv=\"Content-Type\" content=\"text/html\">\n"
        "<!--meta_e-->\n<title>$title$</title>\n</head>\n<body bgcolor=\"#ffffff\">\n"
        "<form method=\"post\" action=\"$action$\">\n<!--input_s-->\n<!--input_e-->\n"
        "<table border=0 cellpadding=2 cellspacing=0 width=\"100%\">\n";
    for (int i = 0; i < kRows; ++i) {
        std::string n = std::to_string(i);
        t += "<tr><td class=\"label\">$label" + n + "$</td><td><input type=text name=field" + n +
             " value=\"\" size=40 maxlength=128></td><td><input type=checkbox name=check" + n +
             " checked> $note$</td></tr>\n";
    }
    t += "<tr><td><select name=\"kind\">\n";
    for (int i = 1; i <= 8; ++i) {
        t += "<option value=\"" + std::to_string(i) + "\">Kind " + std::to_string(i) + "\n";
    }
    t += "</select></td><td><textarea name=\"memo\" rows=4 cols=40>default memo</textarea>"
         "</td></tr>\n</table>\n<p class=\"message\">$msg$</p>\n"
         "\xE3\x81\x8A\xE7\x9F\xA5\xE3\x82\x89\xE3\x81\x9B: $notice$\n</form>\n</body>\n</html>\n";
    return t;
}

void Discard(void* context, const char* bytes, size_t length) {
    auto* total = static_cast<size_t*>(context);
    *total += length;
    benchmark::DoNotOptimize(bytes);
}

struct TemplateFile {
    std::string path;
    size_t size = 0;
    TemplateFile() {
        char dir[] = "/tmp/krwmlbench.XXXXXX";
        if (mkdtemp(dir) == nullptr) abort();
        path = std::string(dir) + "/page.html";
        std::string text = PageTemplate();
        size = text.size();
        FILE* f = fopen(path.c_str(), "wb");
        if (f == nullptr) abort();
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    ~TemplateFile() {
        unlink(path.c_str());
        rmdir(path.substr(0, path.rfind('/')).c_str());
    }
};

void SetPageVariables(NUHtmlConv& conv) {
    conv.SetVariable("title", "\xE8\xAD\xA6\xE5\x91\x8A <Warning>", 1);
    conv.SetVariable("action", "/cgi-bin/krwmlflash.exe", 0);
    conv.SetVariable("msg", "The request could not be completed.\nPlease try again later.", 2);
    conv.SetVariable("notice", "see http://example.com/help or mailto:admin@example.com", 3);
    conv.SetVariable("note", "optional", 1);
    for (int i = 0; i < kRows; ++i) {
        std::string n = std::to_string(i);
        conv.SetVariable(("label" + n).c_str(), ("Label " + n).c_str(), 1);
        conv.SetVariable(("field" + n).c_str(), ("value " + n).c_str(), 1);
        conv.SetVariable(("check" + n).c_str(), i % 2 ? "1" : "0", 0);
    }
    conv.SetVariable("kind", "3", 0);
    conv.SetVariable("memo", "first line\nsecond line", 1);
}

// One page as the page renderer writes it: up to the META line, up to the hidden inputs,
// then the rest. The template is loaded once per converter, as for a real page.
void RenderPage(benchmark::State& state) {
    static TemplateFile file;
    size_t written = 0;
    for (auto _ : state) {
        NUHtmlConv conv;
        conv.SetOutput(&Discard, &written);
        SetPageVariables(conv);
        conv.SetTemplate(file.path.c_str());
        conv.SetEndMarker("<!--meta_s-->");
        if (conv.Render() != 0) state.SkipWithError("render failed");
        conv.SetStartMarker("<!--meta_e-->");
        conv.SetEndMarker("<!--input_s-->");
        if (conv.Render() != 0) state.SkipWithError("render failed");
        conv.SetStartMarker("<!--input_e-->");
        conv.SetEndMarker(nullptr);
        if (conv.Render() != 0) state.SkipWithError("render failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size));
}
BENCHMARK(RenderPage)->Unit(benchmark::kMicrosecond);

// Baseline: read the same file and hand its bytes to the writer unchanged.
void CopyTemplate(benchmark::State& state) {
    static TemplateFile file;
    size_t written = 0;
    for (auto _ : state) {
        NUHtmlConv conv;
        char* text = nullptr;
        int32_t length = conv.ReadFile(file.path.c_str(), &text);
        if (length < 0) state.SkipWithError("read failed");
        Discard(&written, text, static_cast<size_t>(length));
        free(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size));
}
BENCHMARK(CopyTemplate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
