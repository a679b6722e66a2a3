/*
 * Lists sessions by length: a row shows the time from a sample's start to its end, formatted as a
 * period. A session from 10:00 to 10:15 reaches the formatter as 900 seconds.
 */
#include "KZMindfulSessionListDataProvider.h"

#include "BSBundle.h"
#include "KZFormatting.h"
#include "KZNumberFormatters.h"
#include "QSSendaraFrameworkBundle.h"

std::vector<QSSampleTypeRef> KZMindfulSessionListDataProvider::sampleTypes() const
{
    // The lookup by code doesn't return a sample type directly, hence the cast; if it failed, the
    // list would hold a null entry.
    return {std::dynamic_pointer_cast<const QSSampleType>(QSObjectType::dataTypeWithCode(99))};
}

std::optional<std::string> KZMindfulSessionListDataProvider::titleForSection(KZDataListViewController*, uint64_t)
{
    // An empty list gets an empty title, which is distinct from returning nullopt.
    if (samples().count() == 0) return std::string();
    return QSSendaraFrameworkBundle()->localizedStringForKey("MINDFUL_MINUTES", "", "Sendara-Localizable");
}

std::string KZMindfulSessionListDataProvider::textForObject(KZDataListViewController*, const KZDataListObject& object)
{
    const auto* sample = std::get_if<QSSampleRef>(&object);
    return (sample && *sample) ? mindfulSession_displayString(**sample) : KZNoDataString();
}

std::string mindfulSession_displayString(const QSSample& sample)
{
    KZTimePeriodNumberFormatter formatter;
    return formatter.stringFromNumber(sample.endDate() - sample.startDate(), nullptr, nullptr)
        .value_or(KZNoDataString());
}
