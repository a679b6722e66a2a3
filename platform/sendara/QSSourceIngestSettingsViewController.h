#pragma once

#include "QSAuthorizationSettingsViewController.h"

#include <memory>
#include <vector>

class QSDataUnitController;

// A device source that is neither this phone nor a watch: the data types it wrote, each with a
// switch that lets it write that type.
class QSSourceIngestSettingsViewController : public QSAuthorizationSettingsViewController {
public:
    QSSourceIngestSettingsViewController(std::shared_ptr<QSHealthStore> healthStore,
        std::shared_ptr<QSDataUnitController> dataUnitController, const QSSource& source);

    void viewDidLoad() override;
    [[nodiscard]] bool queryReturned() const { return _queryReturned; }

protected:
    [[nodiscard]] std::vector<QSObjectTypeRef> typesForSharing() const override { return _capturedTypes; }

private:
    std::shared_ptr<QSDataUnitController> _dataUnitController;
    std::vector<QSObjectTypeRef> _capturedTypes;
    bool _queryReturned = false;
};
