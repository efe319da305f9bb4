// The inner steps of a run under Google Benchmark, each at several sizes,
// with the bytes (or pairs) it handles counted, so that bench/run can show
// the time per byte at each size: a linear step shows the same figure at
// every size.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "params/catalogue.h"
#include "params/cgi_request.h"
#include "params/sources.h"
#include "payload/scrambler.h"
#include "render/pages.h"

namespace {

// A request value as a shop's form sends it: letters, "+" for blanks and
// "%xx" escapes, about one escape in six bytes.
std::string encoded_text(std::size_t length) {
    static const std::string kPiece = "Commande+de+l%27article%3A+";
    std::string text;
    text.reserve(length);
    // Whole pieces only, so that no escape is cut; letters fill the rest.
    while (text.size() + kPiece.size() <= length) text += kPiece;
    text.resize(length, 'x');
    return text;
}

// A request body of `length` bytes in pairs of 42 bytes, every name with a
// parameter prefix, so that each pair is kept and decoded. The pairs are
// numbered with seven digits at every size: a number without leading
// zeros made the names of a large request longer than those of a small
// one, and so the work per byte different.
std::string request_body(std::size_t length) {
    const std::string value = encoded_text(24);
    std::string body;
    body.reserve(length + 64);
    for (int i = 0; body.size() < length; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "KVL_FIELD%07d=", i);
        if (!body.empty()) body += '&';
        body += name;
        body += value;
    }
    body.resize(length);
    return body;
}

void url_decoding(benchmark::State& state) {
    const std::string text = encoded_text(static_cast<std::size_t>(state.range(0)));
    std::string work;
    for (auto _ : state) {
        work = text;
        url_decode(work);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(url_decoding)->Arg(1 << 10)->Arg(1 << 20)->Arg(10 << 20);

void request_decoding(benchmark::State& state) {
    const std::string body = request_body(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(split_request_text(body.c_str()));
    free_form_fields();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(request_decoding)->Arg(1 << 10)->Arg(1 << 20)->Arg(10 << 20);

void payment_data(benchmark::State& state) {
    std::string record(static_cast<std::size_t>(state.range(0)), '\0');
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>("0123456789ABCDEF=;x"[i % 19]);
    for (auto _ : state) benchmark::DoNotOptimize(encode_payment_data(record, "client@shop.example", "199988832", "v501"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(payment_data)->Arg(100)->Arg(3 << 10)->Arg(100 << 10)->Arg(1 << 20);

// The bytes that render_html_page writes for the current catalogue.
long page_length() {
    std::fflush(stdout);
    int saved = dup(1);
    FILE* scratch = std::tmpfile();
    if (saved < 0 || scratch == nullptr || dup2(fileno(scratch), 1) < 0) return 0;
    render_html_page("http://localhost/cgi/VAzired_pagepaiement.cgi");
    std::fflush(stdout);
    long length = lseek(1, 0, SEEK_END);
    dup2(saved, 1);
    close(saved);
    std::fclose(scratch);
    return length;
}

// The HTML page with 100 rows forwarded, each value `range` bytes long;
// the count is of the bytes of the page, also given as the counter
// page_bytes. Each row costs a fixed part (its name, its markup, a call of
// the escaping writer) besides its value's bytes, so the time per byte of
// the page falls as the values grow even though the cost is linear:
// bench/run shows the time per byte that the values add to the page of
// one-byte values (size 1), which stays flat when the cost is linear.
// Standard output is thrown away by bench/run.
void page_with_forwarded_fields(benchmark::State& state) {
    reset_param_table();
    const std::string value(static_cast<std::size_t>(state.range(0)), 'v');
    for (int row = 0; row < 100; ++row) {
        param_table[row].value = value.c_str();
        param_table[row].forward = 1;
    }
    const long length = page_length();
    for (auto _ : state) {
        render_html_page("http://localhost/cgi/VAzired_pagepaiement.cgi");
        std::fflush(stdout);
    }
    reset_param_table();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
    state.counters["page_bytes"] = static_cast<double>(length);
}
BENCHMARK(page_with_forwarded_fields)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000);

// A request of `pairs` pairs, none of them a catalogue name, so that a
// search by name would go through every pair for every row.
std::string request_of_pairs(int64_t pairs) {
    std::string body;
    for (int64_t i = 0; i < pairs; ++i) body += (i != 0 ? "&KVL_FIELD" : "KVL_FIELD") + std::to_string(i) + "=v";
    return body;
}

// The catalogue filled from a request of `range` pairs (the request
// source, one look-up per row). Timed per fill: with the index of the
// request's fields by name code the figure does not grow with the pairs.
void catalogue_from_request(benchmark::State& state) {
    split_request_text(request_of_pairs(state.range(0)).c_str());
    for (auto _ : state) {
        reset_param_table();
        benchmark::DoNotOptimize(read_source('1'));
    }
    free_form_fields();
    reset_param_table();
}
BENCHMARK(catalogue_from_request)->Arg(10)->Arg(1000)->Arg(100000);

// find_form_value with the two names of every row, over the same requests:
// the look-up by name that the mode text and the file name take. Timed per
// pass over the rows; it must not grow with the pairs either.
void form_values_by_name(benchmark::State& state) {
    split_request_text(request_of_pairs(state.range(0)).c_str());
    for (auto _ : state) {
        for (int row = 0; row < PARAM_COUNT; ++row)
            benchmark::DoNotOptimize(find_form_value(param_table[row].name, param_table[row].alias));
    }
    free_form_fields();
}
BENCHMARK(form_values_by_name)->Arg(10)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
