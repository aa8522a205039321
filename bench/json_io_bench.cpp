// How long the JSON layer takes for a project-sized document: the autosave writes one every 15 s,
// so a large take-off (20,000 measurements of 12 points) must dump and parse well inside that.
// Prints figures; run from the build folder: bench/json_io_bench [measurements]

#include "bench_support.h"
#include "kelvoran/base/json_io.h"
#include "kelvoran/base/text_format.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

using kelvoran::Json;

// The exit code tells whether the document survived the round trip; the times do not affect it.
int main(int argc, char** argv)
{
    bench::print_header("json_io_bench");
    // Text that is not a number gives 0, and the run then goes on with an empty list.
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    Json measurements = Json::array();
    for (int i = 0; i < count; ++i) {
        Json points = Json::array();
        // For i = 100 and p = 2 the point is (1039.0, 1998.0). Most x values have no exact binary
        // form and need many digits, while the y values are exact.
        for (int p = 0; p < 12; ++p)
            points.push_back(Json::array({1000.0 + i * 0.37 + p, 2000.5 - p * 1.25}));
        measurements.push_back(Json{{"id", i + 1},
                                    {"item_idx", i % 40},
                                    {"pdf_path", "embedded://plan.pdf#0123456789ab"},
                                    {"page_index", 0},
                                    {"typ", "Area"},
                                    {"points", points},
                                    {"value", i * 0.125},
                                    {"holes", nullptr},
                                    {"display_name", "Ruum õ"}});
    }
    const Json payload{{"measurements", measurements}};

    using clock = std::chrono::steady_clock;
    // Each stamp ends one stretch and starts the next, so nothing else may go between them.
    // Building the document stays outside.
    const auto t0 = clock::now();
    const std::string text = kelvoran::dump_json(payload);
    const auto t1 = clock::now();
    const Json back = kelvoran::parse_json(text);
    const auto t2 = clock::now();
    // The last result is printed below, which keeps the loop's work in use.
    std::string fixed;
    for (int i = 0; i < 1000000; ++i)
        fixed = kelvoran::format_fixed_std(i * 0.001, 2);
    const auto t3 = clock::now();

    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    std::printf("measurements=%d bytes=%zu dump_ms=%.1f parse_ms=%.1f same=%s\n", count, text.size(),
                ms(t0, t1), ms(t1, t2), back == payload ? "yes" : "no");
    std::printf("format_fixed x1e6 ms=%.1f last=%s\n", ms(t2, t3), fixed.c_str());
    // Numbers are compared exactly, so the dump must write enough digits to read back the same
    // double.
    return back == payload ? 0 : 1;
}
