#pragma once

#include "BSDate.h"
#include "QSDataCategory.h"
#include "QSDataUnit.h"
#include "TKAttributedString.h"
#include "TKFont.h"

#include <memory>
#include <optional>
#include <string>

class KZDashboardCellPrimaryValueSource;

// Told when a row's current value may have changed; it reads the source again.
class KZDashboardCellPrimaryValueSourceDelegate {
public:
    virtual ~KZDashboardCellPrimaryValueSourceDelegate() = default;
    virtual void primaryValueSourceDidUpdate(KZDashboardCellPrimaryValueSource& source) = 0;
};

// What a dashboard row shows as its current value: the dashboard chart item, the Today
// summary item, the view-demo fake. Main thread.
class KZDashboardCellPrimaryValueSource {
public:
    virtual ~KZDashboardCellPrimaryValueSource() = default;

    // The number in the value font, the unit in the unit font; empty text before the first load.
    [[nodiscard]] virtual TKAttributedString mostRecentValueWithValueFont(
        const TKFontRef& valueFont, const TKFontRef& unitFont)
        = 0;
    // Held weakly: the cell holds its source.
    [[nodiscard]] virtual std::shared_ptr<KZDashboardCellPrimaryValueSourceDelegate>
    primaryValueSourceDelegate() const = 0;
    virtual void setPrimaryValueSourceDelegate(std::weak_ptr<KZDashboardCellPrimaryValueSourceDelegate> delegate) = 0;
    [[nodiscard]] virtual std::shared_ptr<const QSDataUnit> dataUnit() const = 0;
    [[nodiscard]] virtual QSDataCategoryRef dataCategory() const = 0;
    // When the current value was last updated, as a line of text.
    [[nodiscard]] virtual std::optional<std::string> primaryValueContextualText() = 0;
    [[nodiscard]] virtual std::optional<BSDate> lastUpdated() = 0;
};

using KZDashboardCellPrimaryValueSourceRef = std::shared_ptr<KZDashboardCellPrimaryValueSource>;
