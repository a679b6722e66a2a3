// The record writers of the non-quantity stages and the quantity stage's writer-queue
// operations: they turn the store's samples into the two documents' elements.
#include "DQQueue.h"
#include "DQSemaphore.h"
#include "KZExportCDAWriter.h"
#include "KZExportFormatting.h"
#include "KZExportInternal.h"
#include "KZExportManager.h"
#include "KZExportXMLWriter.h"
#include "QSCategorySample.h"
#include "QSCorrelation.h"
#include "QSHealthStore.h"
#include "QSLocationSeriesQuery.h"
#include "QSQuantitySample.h"
#include "QSWorkout.h"
#include "QSWorkoutActivityType.h"

#include <mutex>

// Turns fetched samples into elements of the export XML and, for quantity types with a clinical
// code, into the clinical document too. The _writeDataFor methods work through completedRecords or
// _completedSummaries: they write the entries that fit the stage and clear the list for the next
// batch. A correlation's members pass through _writeXMLMemberRecord, which picks unit and value by
// the member's own class and type. Quantity samples come as arguments instead, in the order begin,
// writeSamples, finish. The location method also runs a query for each series and blocks until its
// batches are in.
void KZExportManager::_writeXMLMemberRecord(const QSSample& member)
{
    const KZExportSampleSource source = KZExportSourceOfSample(member);
    std::string unitText;
    KZExportValue value;
    if (const auto* quantitySample = dynamic_cast<const QSQuantitySample*>(&member)) {
        const QSUnit unit = _preferredUnitForObjectType(member.sampleType());
        unitText = unit.unitString();
        value = quantitySample->quantity().doubleValueForUnit(unit);
    } else if (const auto* categorySample = dynamic_cast<const QSCategorySample*>(&member)) {
        if (std::optional<std::string> name
            = KZExportValueNameForCode(member.sampleType()->code(), categorySample->value())) {
            value = *name;
        }
    }
    writer->_writeXMLRecordWithType(member.sampleType()->identifier(), source.sourceName, source.sourceVersion,
        source.device, unitText, member.metadata(), member._creationDate(), member.startDate(), member.endDate(),
        value);
}

// The samples in the list have to be of the given type, because the type supplies the identifier
// and the set of value names, and the sample only its code number.
void KZExportManager::_writeDataForCategoryType(const QSSampleTypeRef& type)
{
    if (!writer) {
        return;
    }
    for (const QSSampleRef& sample : completedRecords) {
        const auto* category = dynamic_cast<const QSCategorySample*>(sample.get());
        if (!category) {
            continue;
        }
        const KZExportSampleSource source = KZExportSourceOfSample(*sample);
        KZExportValue value;
        // A code without a name leaves value as constructed, and the record is still written.
        if (std::optional<std::string> name = KZExportValueNameForCode(type->code(), category->value())) {
            value = *name;
        }
        writer->_writeXMLRecordWithType(type->identifier(), source.sourceName, source.sourceVersion, source.device,
            std::string(), sample->metadata(), sample->_creationDate(), sample->startDate(), sample->endDate(), value);
    }
    completedRecords.clear();
}

void KZExportManager::_writeDataForCorrelationType(const QSSampleTypeRef& type)
{
    if (!writer) {
        return;
    }
    for (const QSSampleRef& sample : completedRecords) {
        const auto* correlation = dynamic_cast<const QSCorrelation*>(sample.get());
        if (!correlation) {
            continue;
        }
        const KZExportSampleSource source = KZExportSourceOfSample(*sample);
        // The element stays open after this call, so the member records below become its children
        // until the matching end call.
        writer->_writeXMLCorrelationStartWithType(type->identifier(), source.sourceName, source.sourceVersion,
            source.device, sample->metadata(), sample->_creationDate(), sample->startDate(), sample->endDate());
        for (const QSSampleRef& member : correlation->objects()) {
            _writeXMLMemberRecord(*member);
        }
        writer->_writeXMLCorrelationEnd();
    }
    completedRecords.clear();
}

void KZExportManager::_writeDataForWorkoutType()
{
    if (!writer) {
        return;
    }
    // One distance unit serves the whole list, the one preferred for walking and running, whatever
    // the workout's activity. Both units are looked up once, before the loop.
    const QSUnit distanceUnit = _preferredUnitForObjectType(
        QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierDistanceWalkingRunning));
    const QSUnit energyUnit = _preferredUnitForObjectType(
        QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierActiveEnergyBurned));
    const QSUnit minute = QSUnit::minuteUnit();
    for (const QSSampleRef& sample : completedRecords) {
        const auto* workout = dynamic_cast<const QSWorkout*>(sample.get());
        if (!workout) {
            continue;
        }
        const KZExportSampleSource source = KZExportSourceOfSample(*sample);
        // Compatibility is checked before converting. A total that is absent or of another
        // dimension becomes 0.0, so the start call gets a number either way.
        const auto amount = [](const std::optional<QSQuantity>& quantity, const QSUnit& unit) {
            return quantity && quantity->isCompatibleWithUnit(unit) ? quantity->doubleValueForUnit(unit) : 0.0;
        };
        // The duration is divided by 60 to match the minute unit passed with it: 1800 seconds are
        // written as 30.
        writer->_writeXMLWorkoutStartWithActivityType(
            _QSWorkoutActivityNameForActivityType(workout->workoutActivityType()), workout->duration() / 60.0,
            minute.unitString(), amount(workout->totalDistance(), distanceUnit), distanceUnit.unitString(),
            amount(workout->totalEnergyBurned(), energyUnit), energyUnit.unitString(), source.sourceName,
            source.sourceVersion, source.device, sample->metadata(), sample->_creationDate(), sample->startDate(),
            sample->endDate());
        for (const QSWorkoutEvent& event : workout->workoutEvents()) {
            writer->_writeXMLWorkoutEventWithEventType(event.type, event.date);
        }
        writer->_writeXMLWorkoutEnd();
    }
    completedRecords.clear();
}

// The samples in this stage do not carry the points themselves, so each series needs a query.
// Series are handled one after another, and the calling thread blocks until a series is complete
// or the wait gives up.
void KZExportManager::_writeDataForLocationSeriesType()
{
    if (!writer) {
        return;
    }
    for (const QSSampleRef& sample : completedRecords) {
        auto series = std::dynamic_pointer_cast<const QSLocationSeriesSample>(sample);
        if (!series) {
            continue;
        }
        writer->_writeXMLLocationSeriesStart(*series);
        // The locations come in batches on the query's queue; they are written here, on the
        // writer queue, which waits for each batch.
        struct Batches {
            // Guards pending and done, which the callback writes while the loop below reads them
            // from another thread.
            std::mutex mutex;
            std::vector<std::vector<QSLocation>> pending;
            bool done = false;
        };
        // Shared ownership is needed because the callback may still run after the loop has given
        // up and this iteration's locals are gone.
        auto batches = std::make_shared<Batches>();
        // Starts at zero, so the first wait blocks until a batch has been queued.
        auto arrived = std::make_shared<DQSemaphore>(0);
        // The captured self keeps the manager alive for as long as this callback exists.
        auto query = std::make_shared<QSLocationSeriesQuery>(series,
            [self = shared_from_this(), batches, arrived](
                const auto&, const std::vector<QSLocation>& locations, bool done, const BSErrorRef& error) {
                // After an error the callback still queues its batch and signals; without the
                // signal the writer would stay in its wait.
                if (error) {
                    self->_failWithError(error);
                }
                {
                    std::lock_guard lock(batches->mutex);
                    // The callback gets the locations by reference, so they are copied to outlast
                    // it.
                    batches->pending.push_back(locations);
                    batches->done = done;
                }
                // Signalling after the lock is released keeps the woken thread from running
                // straight into a held mutex.
                arrived->signal();
            });
        _healthStore->executeQuery(query);
        for (bool done = false; !done;) {
            // A failed wait leaves the loop but not the method: the query is still stopped and the
            // series element closed, which keeps the XML balanced.
            if (!_waitForStore(arrived, "route locations")) {
                break;
            }
            std::vector<std::vector<QSLocation>> ready;
            {
                std::lock_guard lock(batches->mutex);
                // Takes whatever has piled up and frees the lock before the writing starts. If
                // three batches arrive before the first wake-up, this takes all three, and a later
                // wake-up may find nothing to write. done is read under the same lock, so once it
                // is true the batch that came with it is already in ready.
                ready.swap(batches->pending);
                done = batches->done;
            }
            for (const auto& batch : ready) {
                for (const QSLocation& location : batch) {
                    writer->_writeXMLLocation(location);
                }
            }
        }
        _healthStore->stopQuery(query);
        writer->_writeXMLLocationSeriesEnd();
    }
    completedRecords.clear();
}

void KZExportManager::_writeDataForActivitySummaries()
{
    if (!writer) {
        return;
    }
    const QSUnit energyUnit = _preferredUnitForObjectType(
        QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierActiveEnergyBurned));
    for (const QSActivitySummary& summary : _completedSummaries) {
        writer->_writeXMLActivitySummary(summary, energyUnit);
    }
    _completedSummaries.clear();
}

// The section has to be open before an organizer goes into it. The finish method tests the same
// two groups, so a type outside them opens nothing and closes nothing.
void KZExportManager::_outputSerialQueue_beginWritingQuantityType(
    const QSQuantityTypeRef& type, const std::optional<BSDate>& startDate, const std::optional<BSDate>& endDate)
{
    if (!writerCDA) {
        return;
    }
    if (KZExportIsResultsType(type->code())) {
        writerCDA->openSection(KZExportCDAWriter::SectionResults);
        writerCDA->_writeCDAResultsOrganizerStart();
    } else if (KZExportIsVitalSignsType(type->code())) {
        writerCDA->openSection(KZExportCDAWriter::SectionVitalSigns);
        writerCDA->_writeCDAVitalsOrganizerStartWithStartDate(startDate, endDate);
    }
}

// Called for each batch between begin and finish. Without writer the batch is skipped for both
// documents, not just for the export XML.
void KZExportManager::_outputSerialQueue_writeSamples(
    const std::vector<QSSampleRef>& samples, const QSQuantityTypeRef& type)
{
    if (!writer) {
        return;
    }
    if (_cancelled.load()) {
        return; // the files are removed anyway; a cancel should not wait for queued batches
    }
    const QSUnit unit = _preferredUnitForObjectType(type);
    const std::string& unitText = unit.unitString();
    const bool clinical = writerCDA && writerCDA->isOpen()
        && (KZExportIsResultsType(type->code()) || KZExportIsVitalSignsType(type->code()));
    // The pointers borrow from samples and the values are converted once, so the two loops can
    // read the list side by side without changing it.
    std::vector<std::pair<const QSSample*, KZExportValue>> quantities;
    quantities.reserve(samples.size());
    for (const QSSampleRef& sample : samples) {
        if (const auto* quantitySample = dynamic_cast<const QSQuantitySample*>(sample.get())) {
            quantities.emplace_back(sample.get(), quantitySample->quantity().doubleValueForUnit(unit));
        }
    }
    // The two documents are separate files: the clinical one is written on a queue of its own
    // while this one writes the export XML, and both are done before the next batch.
    if (clinical) {
        // quantities, type and unitText are captured by reference, which holds only because the
        // method does not return before this block is done.
        _cdaWriterQueue->async([this, &quantities, &type, &unitText] {
            for (const auto& [sample, value] : quantities) {
                if (_cancelled.load(std::memory_order_relaxed)) {
                    break;
                }
                const KZExportSampleSource source = KZExportSourceOfSample(*sample);
                writerCDA->_writeCDAEntryWithValue(value, type, source.sourceName, source.sourceVersion, source.device,
                    unitText, sample->metadata(), sample->startDate(), sample->endDate(), sample->UUID().UUIDString());
            }
        });
    }
    for (const auto& [sample, value] : quantities) {
        if (_cancelled.load(std::memory_order_relaxed)) {
            break; // the files are removed anyway
        }
        const KZExportSampleSource source = KZExportSourceOfSample(*sample);
        writer->_writeXMLRecordWithType(type->identifier(), source.sourceName, source.sourceVersion, source.device,
            unitText, sample->metadata(), sample->_creationDate(), sample->startDate(), sample->endDate(), value);
    }
    if (clinical) {
        // Waits behind the block queued above. Removing it would let the locals go while the
        // clinical loop still reads them, and would let the next batch overlap this one.
        _cdaWriterQueue->sync([] {});
    }
}

// Mirrors the begin method, which must have opened an organizer whenever count is not zero.
void KZExportManager::_outputSerialQueue_finishWritingQuantityType(const QSQuantityTypeRef& type, int64_t count)
{
    if (writerCDA && count != 0 && (KZExportIsResultsType(type->code()) || KZExportIsVitalSignsType(type->code()))) {
        writerCDA->_writeCDAOrganizerEnd();
    }
}
