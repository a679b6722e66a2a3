#pragma once

#include <string>

// Sort keys of sample queries and of QSSortedSampleArray.
inline constexpr char QSSampleSortIdentifierStartDate[] = "startDate";
inline constexpr char QSSampleSortIdentifierEndDate[] = "endDate";
inline constexpr char QSObjectSortIdentifierDataID[] = "dataID";

// One sort key and direction. Plain value.
struct QSSortDescriptor {
    std::string key;
    bool ascending = true;

    [[nodiscard]] static QSSortDescriptor sortDescriptorWithKey(std::string key, bool ascending)
    {
        return {std::move(key), ascending};
    }
    bool operator==(const QSSortDescriptor&) const = default;
};
