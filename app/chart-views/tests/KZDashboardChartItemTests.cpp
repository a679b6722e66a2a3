#include "KZDashboardChartItem.h"
#include "KZDashboardTestSupport.h"
#include "KZFormatting.h"
#include "KZPortraitChartDataProvider.h"
#include "QSDataUnitController.h"
#include "TKFont.h"

namespace {

constexpr int64_t kSteps = 7;

using KZDashboardChartItemTest = KZDashboardTest;

TEST_F(KZDashboardChartItemTest, CurrentValueIsEmptyBeforeTheFirstLoadThenTheProviderValue)
{
    save({quantity(QSQuantityTypeIdentifierStepCount, "count", 1234, at(10, 9), at(10, 10))});
    auto item = KZDashboardChartItem::create(dataUnit(kSteps), false, category(dataUnit(kSteps)), manager);
    auto delegate = std::make_shared<KZCountingSourceDelegate>();
    item->setPrimaryValueSourceDelegate(delegate);
    ASSERT_TRUE(item->currentValueDataProvider());
    EXPECT_FALSE(item->activitySummaryRenderer());
    EXPECT_TRUE(item->chartRenderer());
    // Before the first load: an empty text, not nothing.
    EXPECT_EQ(item->mostRecentValueWithValueFont(TKFont::systemFontOfSize(19), TKFont::systemFontOfSize(15)).string(), "");
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return delegate->primary > 0 && item->currentValueDataProvider()->hasLoadedData(); }, 5));
    EXPECT_NE(item->mostRecentValueWithValueFont(TKFont::systemFontOfSize(19), TKFont::systemFontOfSize(15)).string().find("1,234"),
        std::string::npos);
    EXPECT_TRUE(item->lastUpdated().has_value());
}

} // namespace
