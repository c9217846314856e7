// The home-page link search: a typical page cut at the searched 120000 bytes,
// and the hostile page that the search's time limit cuts short.

#include "icons/site_patterns.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Times favicons::iconHrefs over two generated pages, each built once before the timed loop so
// that only the search is measured.
constexpr size_t searchedBytes = 120000;

std::string typicalPage() {
    std::string page =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Site</title>"
        "<link rel=\"stylesheet\" href=\"/css/main.css\">"
        "<link rel=\"preload\" href=\"/fonts/a.woff2\" as=\"font\" crossorigin>"
        "<link rel=\"icon\" type=\"image/svg+xml\" href=\"/icon.svg\">"
        "<link rel=\"apple-touch-icon\" sizes=\"180x180\" href=\"/apple-touch-icon.png\">"
        "</head><body>";
    while (page.size() < searchedBytes) {
        page += "<div class=\"card\"><a href=\"/item\">Item</a><p>Some text &amp; more.</p></div>";
    }
    // The loop may overshoot by part of a card, so the cut brings the page to exactly 120000
    // bytes, possibly in the middle of a tag.
    page.resize(searchedBytes);
    return page;
}

std::string hostilePage() {
    std::string page;
    // Each piece is 6 bytes, so 20000 link tags that never close fill the 120000 bytes exactly and
    // no cut is needed.
    while (page.size() < searchedBytes) {
        page += "<link ";
    }
    return page;
}

void runSearch(benchmark::State& state, const std::string& page) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(favicons::iconHrefs(page));
    }
    // Counts the whole page for each pass, even when the search stops before its end.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_IconLinksTypicalPage(benchmark::State& state) {
    runSearch(state, typicalPage());
}
void BM_IconLinksHostilePage(benchmark::State& state) {
    runSearch(state, hostilePage());
}

BENCHMARK(BM_IconLinksTypicalPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconLinksHostilePage)->Unit(benchmark::kMillisecond);

}  // namespace
