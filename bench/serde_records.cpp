// Decoding and writing a large list of records (10,000 task-like records, about 4 MB of JSON):
// from text with the strict reader, from an already parsed value, and back out compact and pretty.
// nlohmann's own parse of the same text is measured beside them for scale.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/shared_records.hpp"
#include "serde/decode.hpp"
#include "serde/describe.hpp"
#include "serde/log_form.hpp"
#include "serde/schema.hpp"
#include "serde/write.hpp"

namespace bench_records {

namespace serde = vantrel::serde;

enum class TaskStatus { Todo, InProgress, Done };
inline auto describe(serde::of<TaskStatus>) {
    return serde::enumeration<TaskStatus>(
        "TaskStatus", {{TaskStatus::Todo, "todo", "Todo"},
                       {TaskStatus::InProgress, "in_progress", "InProgress"},
                       {TaskStatus::Done, "done", "Done"}});
}

struct Assignee {
    std::string id;
    std::optional<std::string> email;
};
inline auto describe(serde::of<Assignee>) {
    return serde::record<Assignee>(
        "Assignee", serde::field("id", &Assignee::id),
        serde::field("email", &Assignee::email).alias("emailAddress"));
}

struct Task {
    std::string id;
    std::string title;
    std::optional<std::string> description;
    // These defaults hold for a record built in code; make_tasks overwrites each of them.
    TaskStatus status = TaskStatus::Todo;
    std::int64_t priority = 0;
    std::optional<std::uint32_t> estimate_minutes;
    double progress = 0;
    bool blocked = false;
    std::vector<std::string> tags;
    std::optional<Assignee> assignee;
    std::vector<vantrel::api::LinkResolutionInput> links;
    std::optional<std::string> created_at;
};
inline auto describe(serde::of<Task>) {
    return serde::record<Task>(
        "Task", serde::field("id", &Task::id), serde::field("title", &Task::title),
        serde::field("description", &Task::description),
        serde::field("status", &Task::status), serde::field("priority", &Task::priority),
        serde::field("estimate_minutes", &Task::estimate_minutes),
        serde::field("progress", &Task::progress), serde::field("blocked", &Task::blocked),
        serde::field("tags", &Task::tags), serde::field("assignee", &Task::assignee),
        serde::field("links", &Task::links).defaulted(),
        serde::field("created_at", &Task::created_at));
}

}  // namespace bench_records

namespace {

using namespace vantrel;
using bench_records::Task;

// The same count sizes the list and feeds the items counter.
constexpr int kRecords = 10000;

std::vector<Task> make_tasks() {
    std::vector<Task> tasks;
    tasks.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        Task t;
        // Adding i to a 12-digit number keeps every id unique and of equal length for all i below
        // 10,000.
        t.id = "2f1c9a7e-4b3d-4e8a-9c1f-" + std::to_string(100000000000 + i);
        t.title = "Implement the \"sign-in\" flow for workspace " + std::to_string(i);
        // The title holds escaped quotes, and the description holds a newline and non-ASCII UTF-8
        // bytes, so the writers must escape and pass these through.
        if (i % 2 == 0) t.description = "Line one of the description\nline two \xE2\x80\x94 with a dash and caf\xC3\xA9";
        t.status = static_cast<bench_records::TaskStatus>(i % 3);
        t.priority = i % 7 - 3;
        if (i % 3 != 0) t.estimate_minutes = static_cast<std::uint32_t>(30 + i % 240);
        t.progress = (i % 100) / 100.0;
        t.blocked = i % 11 == 0;
        t.tags = {"backend", "auth", "p" + std::to_string(i % 4)};
        if (i % 4 != 0) t.assignee = bench_records::Assignee{"user-" + std::to_string(i % 50), "dev@example.com"};
        t.links = {{"spec", "stage-" + std::to_string(i)}};
        t.created_at = "2025-01-15T10:30:00Z";
        tasks.push_back(std::move(t));
    }
    return tasks;
}

const std::vector<Task>& tasks() {
    // Function-local statics are built once, on first use, and shared by every benchmark in the
    // process.
    static const std::vector<Task> value = make_tasks();
    return value;
}

const std::string& compact_text() {
    static const std::string value = serde::to_text(tasks());
    return value;
}

// The items count is iterations times 10,000, and the bytes count is iterations times bytes. For
// example, 50 iterations over 4,000,000 bytes gives 200,000,000.
void set_counters(benchmark::State& state, std::size_t bytes) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRecords);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_DecodeFromText(benchmark::State& state) {
    const std::string& text = compact_text();
    for (auto _ : state) {
        auto decoded = serde::from_text<std::vector<Task>>(text);
        benchmark::DoNotOptimize(decoded.data());
    }
    set_counters(state, text.size());
}
BENCHMARK(BM_DecodeFromText)->Unit(benchmark::kMillisecond);

void BM_DecodeFromValue(benchmark::State& state) {
    // The text is parsed once before the loop, so only the typed decode from the value is timed.
    const nlohmann::json value = nlohmann::json::parse(compact_text());
    for (auto _ : state) {
        auto decoded = serde::from_value<std::vector<Task>>(value);
        benchmark::DoNotOptimize(decoded.data());
    }
    set_counters(state, compact_text().size());
}
BENCHMARK(BM_DecodeFromValue)->Unit(benchmark::kMillisecond);

void BM_ParseGenericStrict(benchmark::State& state) {
    const std::string& text = compact_text();
    for (auto _ : state) {
        // The strict reader and nlohmann's parser below share the same text and counters, so their
        // rates can be compared directly.
        auto value = serde::parse_json(text);
        benchmark::DoNotOptimize(value.size());
    }
    set_counters(state, text.size());
}
BENCHMARK(BM_ParseGenericStrict)->Unit(benchmark::kMillisecond);

void BM_ParseGenericNlohmann(benchmark::State& state) {
    const std::string& text = compact_text();
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value.size());
    }
    set_counters(state, text.size());
}
BENCHMARK(BM_ParseGenericNlohmann)->Unit(benchmark::kMillisecond);

void BM_WriteCompact(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = serde::to_text(tasks());
        // Every iteration writes the same list, so the size of the last one stands for all of
        // them.
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    set_counters(state, bytes);
}
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond);

void BM_WritePretty(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Pretty output is larger, so its bytes counter differs from the compact one.
        auto text = serde::to_text(tasks(), serde::Style::Pretty);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    set_counters(state, bytes);
}
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMillisecond);

void BM_LogForm(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The log form of the same list is timed in the same way.
        auto text = serde::log_form(tasks());
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    set_counters(state, bytes);
}
BENCHMARK(BM_LogForm)->Unit(benchmark::kMillisecond);

void BM_InputSchemaCached(benchmark::State& state) {
    for (auto _ : state) {
        // This asks repeatedly for one type's input schema, keeping only the pointer. No counters
        // are set for it.
        auto schema = serde::input_schema_for<api::FlowStageInput>();
        benchmark::DoNotOptimize(schema.get());
    }
}
BENCHMARK(BM_InputSchemaCached);

}  // namespace

// Defines main for the Google Benchmark runner.
BENCHMARK_MAIN();
