#include "BSTestSupport.h"
#include "HDDemoDataGenerator.h"
#include "KZExportManager.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"
#include "QSUnitController.h"

#include <benchmark/benchmark.h>
#include <libxml/xmlwriter.h>
#include <zip.h>

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

namespace {

// ZOVIDA_EXPORT_BENCH_SAMPLES overrides the number of heart-rate samples (default 1,000,000).
int64_t KZBenchSampleCount()
{
    const char* text = std::getenv("ZOVIDA_EXPORT_BENCH_SAMPLES");
    return text ? std::max<int64_t>(1, std::atoll(text)) : 1'000'000;
}

struct KZBenchControllerManager {
    std::shared_ptr<QSHealthStore> store = std::make_shared<QSHealthStore>();
    std::shared_ptr<QSDataUnitController> dataUnits = QSDataUnitController::sharedInstance();
    std::shared_ptr<QSUnitController> units = QSUnitController::create(store);
    [[nodiscard]] std::shared_ptr<QSHealthStore> healthStore() const { return store; }
    [[nodiscard]] std::shared_ptr<QSDataUnitController> dataUnitController() const { return dataUnits; }
    [[nodiscard]] std::shared_ptr<QSUnitController> unitController() const { return units; }
};

// One profile for every run: a year of demo data plus the heart-rate samples.
struct KZBenchProfile {
    BSTestHealthProfile profile;
    BSTestTemporaryDirectory dataHome{"zovida-export-bench-home"};
    BSTestScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
    std::shared_ptr<KZBenchControllerManager> manager;
    int64_t records = 0;

    KZBenchProfile()
    {
        HDGenerateDemoDataOrAbort(profile.path().string(), 365);
        manager = std::make_shared<KZBenchControllerManager>();
        const auto type = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate);
        const QSUnit unit = QSUnit::unitFromString("count/min");
        const int64_t count = KZBenchSampleCount();
        const double start = BSDate::now().timeIntervalSinceReferenceDate() - static_cast<double>(count) * 30.0;
        for (int64_t first = 0; first < count; first += 10'000) {
            std::vector<QSObjectRef> batch;
            for (int64_t i = first; i < std::min(count, first + 10'000); ++i) {
                const BSDate date(start + static_cast<double>(i) * 30.0);
                batch.push_back(QSQuantitySample::quantitySampleWithType(type, QSQuantity(unit, 50.0 + static_cast<double>(i % 80)), date, date));
            }
            std::mutex mutex;
            std::condition_variable condition;
            bool done = false;
            manager->store->saveObjects(batch, [&](bool, const BSErrorRef&) {
                std::lock_guard lock(mutex);
                done = true;
                condition.notify_all();
            });
            std::unique_lock lock(mutex);
            condition.wait(lock, [&] { return done; });
        }
        records = count;
    }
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

double KZPeakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void KZWaitIdle(const KZExportManager& exporter)
{
    while (exporter.exportInProgress()) {
        std::this_thread::yield();
    }
}

// The export's records and rate, for the bare baseline's ratio.
int64_t KZBenchExportedRecords = 0;
double KZBenchExportRecordsPerSecond = 0;

// Whole export, store to zip. Goal: at least 0.8 of the bare baseline's records per second
// (printed by the baseline as export_vs_bare), peak resident memory under 200 MB.
void BM_ExportWholeProfile(benchmark::State& state)
{
    KZBenchProfile& profile = KZSharedProfile();
    auto exporter = std::make_shared<KZExportManager>(profile.manager);
    const double residentBefore = KZPeakResidentMegabytes();
    int64_t records = 0;
    double exportSeconds = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        KZBenchOutcome outcome;
        exporter->createExportFileWithCompletion(KZCompletion(outcome));
        KZWait(outcome);
        KZWaitIdle(*exporter);
        if (!outcome.archived) {
            state.SkipWithError("export failed");
            break;
        }
        exportSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.PauseTiming();
        records += KZCountRecords(exporter->filePath());
        exporter->cleanupExportFilesWithError();
        state.ResumeTiming();
    }
    state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    state.counters["records"] = static_cast<double>(records) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
    KZBenchExportedRecords = records / std::max<int64_t>(1, state.iterations());
    KZBenchExportRecordsPerSecond = static_cast<double>(records) / std::max(exportSeconds, 1e-9);
    state.counters["peak_rss_MB"] = KZPeakResidentMegabytes();
    state.counters["peak_rss_before_MB"] = residentBefore;
}
BENCHMARK(BM_ExportWholeProfile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

const xmlChar* KZX(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

// "yyyy-MM-dd HH:mm:ss +0000" or "yyyyMMddHHmmss+0000" through the C library.
void KZBareDate(char* text, size_t size, time_t seconds, bool compact)
{
    tm parts{};
    gmtime_r(&seconds, &parts);
    strftime(text, size, compact ? "%Y%m%d%H%M%S+0000" : "%Y-%m-%d %H:%M:%S +0000", &parts);
}

void KZBareElement(xmlTextWriterPtr writer, const char* name, std::initializer_list<std::pair<const char*, const char*>> attributes)
{
    xmlTextWriterStartElement(writer, KZX(name));
    for (const auto& [attribute, value] : attributes) {
        xmlTextWriterWriteAttribute(writer, KZX(attribute), KZX(value));
    }
    xmlTextWriterEndElement(writer);
}

// The baseline, run after the export: a bare program writing the same two files with libxml2's text writer straight
// from values in memory (no store, no objects), one export record and, for the heart-rate
// samples, one clinical observation per sample, then zipping both at the export's level.
void BM_ExportBareTwoFileWriter(benchmark::State& state)
{
    KZBenchProfile& profile = KZSharedProfile();
    const int64_t heartRate = profile.records;
    // As many records as the export wrote besides the heart rate (when it ran before).
    const int64_t others = std::max<int64_t>(0, KZBenchExportedRecords - heartRate);
    BSTestTemporaryDirectory directory("zovida-export-bench-bare");
    const std::string xmlPath = (directory.path() / "export.xml").string();
    const std::string cdaPath = (directory.path() / "export_cda.xml").string();
    const std::string zipPath = (directory.path() / "export.zip").string();
    int64_t records = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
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
                {{"code", "8867-4"}, {"codeSystem", "2.16.840.1.113883.6.1"}, {"codeSystemName", "LOINC"}, {"displayName", "Heart rate"}});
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
            const zip_int64_t index = zip_file_add(archive, std::filesystem::path(path).filename().c_str(), source, ZIP_FL_OVERWRITE);
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
        }
        zip_close(archive);
        records += heartRate + others;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double rate = static_cast<double>(records) / std::max(seconds, 1e-9);
    if (KZBenchExportRecordsPerSecond > 0) {
        state.counters["export_vs_bare"] = KZBenchExportRecordsPerSecond / rate;
    }
    state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    state.counters["records"] = static_cast<double>(heartRate + others);
}
BENCHMARK(BM_ExportBareTwoFileWriter)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// From cancel to completion while the quantity stage runs. Goal: within one batch of 2000.
void BM_CancelDuringQuantityStage(benchmark::State& state)
{
    KZBenchProfile& profile = KZSharedProfile();
    auto exporter = std::make_shared<KZExportManager>(profile.manager);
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
