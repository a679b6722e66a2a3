/*
 * Checks the strip cell that shows store apps for one data unit: how many records it keeps, when
 * it reloads, which store data it accepts and where its scrolling settles. Each test gets a
 * step-count cell from stepsStrip and feeds it made-up records. The notifications are built by
 * hand and passed straight to updateStoreData, so no notification center takes part.
 */
#include "KZAppSwooshTableViewCell.h"

#include "BSNotificationCenter.h"
#include "KZStoreDataProvider.h"
#include "QSDataUnitController.h"
#include "QSObjectType.h"

#include <gtest/gtest.h>

namespace {

std::vector<BSValue> records(int count)
{
    std::vector<BSValue> result;
    for (int i = 0; i < count; ++i) {
        BSValue record = BSValue::dictionary();
        record.set("id", BSValue(int64_t(100 + i)));
        record.set("name", BSValue("App " + std::to_string(i)));
        result.push_back(record);
    }
    return result;
}

std::shared_ptr<KZAppSwooshTableViewCell> stepsStrip()
{
    auto unit = QSDataUnitController::sharedInstance()->dataUnitForType(
        QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount));
    auto cell = KZAppSwooshTableViewCell::createWithDataUnit(unit, KZAppSwooshTableViewCell::reuseIdentifierName());
    cell->setFrame({{0, 0}, {375, cell->contentHeight()}});
    return cell;
}

} // namespace

TEST(KZAppSwooshTableViewCell, KeepsTwentyAndReloadsOnlyForAnotherArray)
{
    auto cell = stepsStrip();
    cell->setStoreItems(records(25));
    EXPECT_EQ(cell->storeItems().size(), 20u);
    EXPECT_EQ(cell->_reloadCount(), 1u);
    cell->setStoreItems(records(25)); // differs from the 20 held
    EXPECT_EQ(cell->_reloadCount(), 2u);
    // records builds equal ids and names on each call, so these 20 match what was kept of the 25
    // and no reload is counted.
    cell->setStoreItems(records(20));
    EXPECT_EQ(cell->_reloadCount(), 2u);
}

TEST(KZAppSwooshTableViewCell, TakesStoreDataOnlyOfItsOwnType)
{
    auto cell = stepsStrip();
    auto post = [](const std::string& type, int count) {
        BSValue list = BSValue::array();
        for (const auto& record : records(count)) list.append(record);
        BSValue info = BSValue::dictionary();
        info.set(KZStoreDataProviderTypeIdentifier, BSValue(type));
        info.set(KZStoreDataProviderStoreData, list);
        BSNotification notification(KZStoreDataProviderReceivedStoreData, info);
        return notification;
    };
    // The cell belongs to step count, so a heart rate answer must leave it empty.
    cell->updateStoreData(post(QSQuantityTypeIdentifierHeartRate, 3));
    EXPECT_TRUE(cell->storeItems().empty());
    cell->updateStoreData(post(QSQuantityTypeIdentifierStepCount, 3));
    EXPECT_EQ(cell->storeItems().size(), 3u);
    EXPECT_EQ(cell->displayMode(), 1u);
}

TEST(KZAppsFlowLayout, SettlesOnItemBoundaries)
{
    auto cell = stepsStrip();
    cell->setStoreItems(records(10));
    cell->layoutSubviews();
    cell->collectionView()->layoutSubviews();
    const auto& layout = *cell->flowLayout();
    // Items are 60 wide with 15 between them: the second starts at 75.
    struct Case {
        double proposed, velocity, settled;
    };
    // At rest the nearer boundary wins: 120 is 45 past 75 but only 30 short of 150. A velocity
    // overrules nearness: 80 goes on to 150, and 130 goes back to 75.
    for (const auto& c : std::vector<Case>{{80, 0, 75}, {120, 0, 150}, {80, 1, 150}, {130, -1, 75}}) {
        EXPECT_EQ(layout.targetContentOffsetForProposedContentOffset({c.proposed, 0}, {c.velocity, 0}).x, c.settled)
            << c.proposed << " " << c.velocity;
    }
}
