#pragma once

#include "QSDataUnit.h"
#include "QSTableViewController.h"

#include <cstdint>
#include <memory>

class KZControllerManager;
class KZDashboardChartItem;

// The peek preview of a data type: one transparent row holding its chart card for the selected
// time scope, as wide as the screen and as high as the card. Callers keep one and point it at
// the pressed data type.
class KZDataUnitDetailPreviewingViewController final : public QSTableViewController {
public:
    explicit KZDataUnitDetailPreviewingViewController(std::shared_ptr<KZControllerManager> controllerManager);
    KZDataUnitDetailPreviewingViewController(
        QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager);

    [[nodiscard]] QSDataUnitRef dataUnit() const { return _dataUnit; }
    void setDataUnit(const QSDataUnitRef& dataUnit);
    [[nodiscard]] const std::shared_ptr<KZDashboardChartItem>& chartItem() const { return _chartItem; }
    [[nodiscard]] uint64_t displayMode() const { return _displayMode; }
    [[nodiscard]] double _heightForTableViewCell() const;

    void viewDidLoad() override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<TKFloat> heightForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

private:
    void _reloadChartItem();

    std::shared_ptr<KZControllerManager> _controllerManager;
    QSDataUnitRef _dataUnit;
    std::shared_ptr<KZDashboardChartItem> _chartItem;
    uint64_t _displayMode = 0;
};
