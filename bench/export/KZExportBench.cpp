#include "BSLog.h"
#include "BSTestSupport.h"
#include "HDDemoDataGenerator.h"
#include "KZExportManager.h"
#include "KZTestControllerManager.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"
#include "QSUnitController.h"

#include <benchmark/benchmark.h>
#include <libxml/xmlwriter.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// ZOVIDA_EXPORT_BENCH_SAMPLES overrides the number of heart-rate samples (default 400,000, so
// that the whole benchmark stays within two minutes on a loaded machine).
int64_t KZBenchSampleCount()
{
    const char* text = std::getenv("ZOVIDA_EXPORT_BENCH_SAMPLES");
    return text ? std::max<int64_t>(1, std::atoll(text)) : 400'000;
}

// ZOVIDA_EXPORT_BENCH_PAIRS overrides the number of interleaved export/bare pairs (default 2).
int KZBenchPairCount()
{
    const char* text = std::getenv("ZOVIDA_EXPORT_BENCH_PAIRS");
    return text ? std::max(1, std::atoi(text)) : 2;
}

// Runs `body` in a child process and answers what it wrote into `result` (nullopt when the
// child failed). The export and the bare writer each run in a fresh process, so each one's
// peak memory is its own and not hidden in heap another run left behind.
template <class Result> std::optional<Result> KZInChildProcess(const std::function<Result()>& body)
{
    int channel[2];
    if (pipe(channel) != 0) {
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const Result result = body();
        const ssize_t written = write(channel[1], &result, sizeof result);
        _exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
    }
    close(channel[1]);
    Result result{};
    const bool read = child > 0 && ::read(channel[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    close(channel[0]);
    int status = 0;
    if (child > 0) {
        waitpid(child, &status, 0);
    }
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return result;
}

// One profile for every run, removed at exit: a year of demo data plus the heart-rate
// samples, built through the generator and the store in a child process (this process keeps
// no thread or heap of the building).
struct KZBenchProfile {
    BSTestHealthProfile profile;
    BSTestTemporaryDirectory dataHome{"zovida-export-bench-home"};
    BSTestScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
    int64_t records = 0;
    bool built = false;

    KZBenchProfile()
    {
        // The export logs every query of its pages at the default level: thousands of lines
        // between the figures. A level asked for in the environment still holds.
        if (!std::getenv("ZOVIDA_LOG_LEVEL")) {
            BSLog::setMinimumLevel(BSLogLevelError);
        }
        const int64_t count = KZBenchSampleCount();
        const std::string directory = profile.path().string();
        built = KZInChildProcess<int>(std::function<int()>([&] {
            HDGenerateDemoDataOrAbort(directory, 365);
            auto store = std::make_shared<QSHealthStore>();
            const auto type = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate);
            const QSUnit unit = QSUnit::unitFromString("count/min");
            const double start = BSDate::now().timeIntervalSinceReferenceDate() - static_cast<double>(count) * 30.0;
            for (int64_t first = 0; first < count; first += 10'000) {
                std::vector<QSObjectRef> batch;
                for (int64_t i = first; i < std::min(count, first + 10'000); ++i) {
                    const BSDate date(start + static_cast<double>(i) * 30.0);
                    batch.push_back(QSQuantitySample::quantitySampleWithType(
                        type, QSQuantity(unit, 50.0 + static_cast<double>(i % 80)), date, date));
                }
                std::mutex mutex;
                std::condition_variable condition;
                bool done = false;
                store->saveObjects(batch, [&](bool, const BSErrorRef&) {
                    std::lock_guard lock(mutex);
                    done = true;
                    condition.notify_all();
                });
                std::unique_lock lock(mutex);
                condition.wait(lock, [&] { return done; });
            }
            return 1;
        })).has_value();
        records = count;
    }

    // The store of this process, opened on first use (after the child processes' runs).
    std::shared_ptr<KZTestControllerManager> manager()
    {
        if (!_manager) {
            _manager = std::make_shared<KZTestControllerManager>();
        }
        return _manager;
    }

private:
    std::shared_ptr<KZTestControllerManager> _manager;
};

KZBenchProfile& KZSharedProfile()
{
    static KZBenchProfile profile;
    return profile;
}

struct KZBenchOutcome {
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    bool archived = false;
};

void KZWait(KZBenchOutcome& outcome)
{
    std::unique_lock lock(outcome.mutex);
    outcome.condition.wait(lock, [&] { return outcome.done; });
}

KZExportManager::Completion KZCompletion(KZBenchOutcome& outcome)
{
    return [&outcome](const std::optional<BSURL>& url, const BSErrorRef&) {
        std::lock_guard lock(outcome.mutex);
        outcome.done = true;
        outcome.archived = url.has_value();
        outcome.condition.notify_all();
    };
}

// Elements of the export XML that stand for one stored record each.
int64_t KZCountRecords(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    int64_t count = 0;
    while (std::getline(in, line)) {
        for (const char* element : {"<Record ", "<Correlation ", "<Workout ", "<ActivitySummary "}) {
            if (line.rfind(std::string(" ") + element, 0) == 0) {
                ++count;
            }
        }
    }
    return count;
}

// A field of /proc/self/status in megabytes ("VmRSS", "VmHWM").
double KZStatusMegabytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::atof(line.c_str() + field.size() + 1) / 1024.0;
        }
    }
    return 0;
}

// Starts the peak resident size (VmHWM) anew from the present one.
void KZResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

void KZWaitIdle(const KZExportManager& exporter)
{
    while (exporter.exportInProgress()) {
        std::this_thread::yield();
    }
}

// One run in a child process: its time, records, and peak resident memory over what the
// process held when the run began (the opened store, for the export).
struct KZRunResult {
    double seconds = 0;
    int64_t records = 0;
    double startMB = 0;
    double peakOverStartMB = 0;
};

// The whole export, store to zip, on a store opened by the run's own process.
KZRunResult KZExportRun()
{
    auto manager = std::make_shared<KZTestControllerManager>();
    auto exporter = std::make_shared<KZExportManager>(manager);
    KZRunResult result;
    result.startMB = KZStatusMegabytes("VmRSS");
    KZResetPeakResident();
    const auto started = std::chrono::steady_clock::now();
    KZBenchOutcome outcome;
    exporter->createExportFileWithCompletion(KZCompletion(outcome));
    KZWait(outcome);
    KZWaitIdle(*exporter);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.peakOverStartMB = KZStatusMegabytes("VmHWM") - result.startMB;
    result.records = outcome.archived ? KZCountRecords(exporter->filePath()) : -1;
    exporter->cleanupExportFilesWithError();
    return result;
}

const xmlChar* KZX(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// "yyyy-MM-dd HH:mm:ss +0000" or "yyyyMMddHHmmss+0000" through the C library.
void KZBareDate(char* text, size_t size, time_t seconds, bool compact)
{
    tm parts{};
    gmtime_r(&seconds, &parts);
    strftime(text, size, compact ? "%Y%m%d%H%M%S+0000" : "%Y-%m-%d %H:%M:%S +0000", &parts);
}

void KZBareElement(
    xmlTextWriterPtr writer, const char* name, std::initializer_list<std::pair<const char*, const char*>> attributes)
{
    xmlTextWriterStartElement(writer, KZX(name));
    for (const auto& [attribute, value] : attributes) {
        xmlTextWriterWriteAttribute(writer, KZX(attribute), KZX(value));
    }
    xmlTextWriterEndElement(writer);
}

// The bare baseline: a program writing the same two files with libxml2's text writer straight
// from values in memory (no store, no objects), one export record for each record of the export
// and, for the heart-rate samples, one clinical observation each, then zipping both at the
// export's level.
KZRunResult KZBareRun(int64_t heartRate, int64_t others)
{
    BSTestTemporaryDirectory directory("zovida-export-bench-bare");
    const std::string xmlPath = (directory.path() / "export.xml").string();
    const std::string cdaPath = (directory.path() / "export_cda.xml").string();
    const std::string zipPath = (directory.path() / "export.zip").string();
    KZRunResult result;
    result.startMB = KZStatusMegabytes("VmRSS");
    KZResetPeakResident();
    const auto started = std::chrono::steady_clock::now();
    xmlTextWriterPtr xml = xmlNewTextWriterFilename(xmlPath.c_str(), 0);
    xmlTextWriterPtr cda = xmlNewTextWriterFilename(cdaPath.c_str(), 0);
    for (xmlTextWriterPtr writer : {xml, cda}) {
        xmlTextWriterSetIndent(writer, 1);
        xmlTextWriterSetIndentString(writer, KZX(" "));
    }
    xmlTextWriterStartDocument(xml, "1.0", "UTF-8", nullptr);
    xmlTextWriterStartElement(xml, KZX("RireriZata"));
    xmlTextWriterWriteAttribute(xml, KZX("locale"), KZX("en_US"));
    xmlTextWriterStartDocument(cda, "1.0", nullptr, nullptr);
    xmlTextWriterStartElement(cda, KZX("ClinicalDocument"));
    xmlTextWriterStartElement(cda, KZX("component"));
    xmlTextWriterStartElement(cda, KZX("structuredBody"));
    const time_t start = std::time(nullptr) - static_cast<time_t>(heartRate + others) * 30;
    char startDate[40];
    char endDate[40];
    char value[32];
    char uuid[64];
    for (int64_t i = 0; i < heartRate + others; ++i) {
        const time_t at = start + static_cast<time_t>(i) * 30;
        KZBareDate(startDate, sizeof startDate, at, false);
        KZBareDate(endDate, sizeof endDate, at, false);
        std::snprintf(value, sizeof value, "%g", 50.0 + static_cast<double>(i % 80));
        xmlTextWriterStartElement(xml, KZX("Record"));
        xmlTextWriterWriteAttribute(xml, KZX("type"), KZX("QSQuantityTypeIdentifierHeartRate"));
        xmlTextWriterWriteAttribute(xml, KZX("sourceName"), KZX("Zovida Bench"));
        xmlTextWriterWriteAttribute(xml, KZX("unit"), KZX("count/min"));
        xmlTextWriterWriteAttribute(xml, KZX("creationDate"), KZX(startDate));
        xmlTextWriterWriteAttribute(xml, KZX("startDate"), KZX(startDate));
        xmlTextWriterWriteAttribute(xml, KZX("endDate"), KZX(endDate));
        xmlTextWriterWriteAttribute(xml, KZX("value"), KZX(value));
        xmlTextWriterEndElement(xml);
        if (i >= heartRate) {
            continue;
        }
        KZBareDate(startDate, sizeof startDate, at, true);
        KZBareDate(endDate, sizeof endDate, at, true);
        std::snprintf(uuid, sizeof uuid, "%08llx-0000-4000-8000-000000000000", static_cast<unsigned long long>(i));
        xmlTextWriterStartElement(cda, KZX("component"));
        xmlTextWriterStartElement(cda, KZX("observation"));
        xmlTextWriterWriteAttribute(cda, KZX("classCode"), KZX("OBS"));
        xmlTextWriterWriteAttribute(cda, KZX("moodCode"), KZX("EVN"));
        KZBareElement(cda, "templateId", {{"root", "2.16.840.1.113883.10.20.22.4.27"}});
        KZBareElement(cda, "id", {{"root", uuid}});
        KZBareElement(cda, "code",
            {{"code", "8867-4"}, {"codeSystem", "2.16.840.1.113883.6.1"}, {"codeSystemName", "LOINC"},
                {"displayName", "Heart rate"}});
        xmlTextWriterStartElement(cda, KZX("text"));
        xmlTextWriterWriteElement(cda, KZX("sourceName"), KZX("Zovida Bench"));
        xmlTextWriterWriteElement(cda, KZX("value"), KZX(value));
        xmlTextWriterWriteElement(cda, KZX("type"), KZX("QSQuantityTypeIdentifierHeartRate"));
        xmlTextWriterWriteElement(cda, KZX("unit"), KZX("count/min"));
        xmlTextWriterEndElement(cda);
        KZBareElement(cda, "statusCode", {{"code", "completed"}});
        xmlTextWriterStartElement(cda, KZX("effectiveTime"));
        KZBareElement(cda, "low", {{"value", startDate}});
        KZBareElement(cda, "high", {{"value", endDate}});
        xmlTextWriterEndElement(cda);
        KZBareElement(cda, "value", {{"xsi:type", "PQ"}, {"value", value}, {"unit", "count/min"}});
        KZBareElement(cda, "interpretationCode", {{"code", "N"}, {"codeSystem", "2.16.840.1.113883.5.83"}});
        xmlTextWriterEndElement(cda);
        xmlTextWriterEndElement(cda);
    }
    xmlTextWriterEndDocument(xml);
    xmlTextWriterEndDocument(cda);
    xmlFreeTextWriter(xml);
    xmlFreeTextWriter(cda);
    int error = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const std::string& path : {xmlPath, cdaPath}) {
        zip_source_t* source = zip_source_file(archive, path.c_str(), 0, -1);
        const zip_int64_t index
            = zip_file_add(archive, std::filesystem::path(path).filename().c_str(), source, ZIP_FL_OVERWRITE);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    }
    zip_close(archive);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.peakOverStartMB = KZStatusMegabytes("VmHWM") - result.startMB;
    result.records = heartRate + others;
    return result;
}

double KZMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The export beside the bare writer in interleaved pairs, each run in a process of its own.
// Goals: the export's peak memory at most 40 MB over the opened store at any profile size,
// its records per second at least 0.8 of the bare writer's. Counters are medians of the pairs.
void BM_ExportBesideBareWriter(benchmark::State& state)
{
    KZBenchProfile& profile = KZSharedProfile();
    if (!profile.built) {
        state.SkipWithError("the profile could not be built");
        return;
    }
    std::vector<double> exportPeak;
    std::vector<double> barePeak;
    std::vector<double> exportRate;
    std::vector<double> bareRate;
    std::vector<double> rateRatio;
    double storeMB = 0;
    int64_t records = 0;
    for (auto _ : state) {
        for (int pair = 0; pair < KZBenchPairCount(); ++pair) {
            const std::optional<KZRunResult> exported = KZInChildProcess<KZRunResult>(KZExportRun);
            if (!exported || exported->records < profile.records) {
                state.SkipWithError("export failed");
                return;
            }
            records = exported->records;
            const int64_t others = std::max<int64_t>(0, exported->records - profile.records);
            const std::optional<KZRunResult> bare = KZInChildProcess<KZRunResult>(
                std::function<KZRunResult()>([&] { return KZBareRun(profile.records, others); }));
            if (!bare) {
                state.SkipWithError("bare writer failed");
                return;
            }
            storeMB = exported->startMB;
            exportPeak.push_back(exported->peakOverStartMB);
            barePeak.push_back(bare->peakOverStartMB);
            exportRate.push_back(static_cast<double>(exported->records) / exported->seconds);
            bareRate.push_back(static_cast<double>(bare->records) / bare->seconds);
            rateRatio.push_back(exportRate.back() / bareRate.back());
            std::fprintf(stderr,
                "pair %d: export %.1f MB over the store (%.1f MB), %.0f records/s; bare %.1f MB, %.0f records/s; ratio "
                "%.2f\n",
                pair + 1, exported->peakOverStartMB, exported->startMB, exportRate.back(), bare->peakOverStartMB,
                bareRate.back(), rateRatio.back());
        }
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["store_rss_MB"] = storeMB;
    state.counters["export_peak_over_store_MB"] = KZMedian(exportPeak);
    state.counters["bare_peak_MB"] = KZMedian(barePeak);
    state.counters["export_records_per_s"] = KZMedian(exportRate);
    state.counters["bare_records_per_s"] = KZMedian(bareRate);
    state.counters["export_vs_bare"] = KZMedian(rateRatio);
}
BENCHMARK(BM_ExportBesideBareWriter)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// From cancel to completion while the quantity stage runs. Goal: within one batch of 2000.
void BM_CancelDuringQuantityStage(benchmark::State& state)
{
    KZBenchProfile& profile = KZSharedProfile();
    auto exporter = std::make_shared<KZExportManager>(profile.manager());
    for (auto _ : state) {
        state.PauseTiming();
        KZBenchOutcome outcome;
        exporter->createExportFileWithCompletion(KZCompletion(outcome));
        // Let it get into the samples before cancelling.
        const auto begun = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(300)) {
            std::this_thread::yield();
        }
        state.ResumeTiming();
        exporter->cancelCurrentExport();
        KZWait(outcome);
        state.PauseTiming();
        KZWaitIdle(*exporter);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CancelDuringQuantityStage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
