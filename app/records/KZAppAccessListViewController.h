#pragma once

#include "QSSample.h"
#include "QSSource.h"
#include "QSTableViewController.h"

#include <memory>
#include <vector>

class QSHealthStore;
class TKFont;
class TKImage;

// Which apps may read one clinical document and which may not, and a row that resets the
// document's per-app permissions. The app that wrote the document is always listed as
// allowed unless the person decided otherwise for it.
class KZAppAccessListViewController : public QSTableViewController {
public:
    // initWithSample:healthStore: — made and asking the store for the sample's records.
    [[nodiscard]] static std::shared_ptr<KZAppAccessListViewController> create(
        QSSampleRef sample, std::shared_ptr<QSHealthStore> healthStore);
    KZAppAccessListViewController(QSSampleRef sample, std::shared_ptr<QSHealthStore> healthStore);

    [[nodiscard]] const std::shared_ptr<QSHealthStore>& healthStore() const { return _healthStore; }
    [[nodiscard]] const std::vector<QSSource>& allowedApps() const { return _allowedApps; }
    void setAllowedApps(std::vector<QSSource> apps) { _allowedApps = std::move(apps); }
    [[nodiscard]] const std::vector<QSSource>& disallowedApps() const { return _disallowedApps; }
    void setDisallowedApps(std::vector<QSSource> apps) { _disallowedApps = std::move(apps); }
    [[nodiscard]] const QSSampleRef& sample() const { return _sample; }
    void setSample(QSSampleRef sample) { _sample = std::move(sample); }
    [[nodiscard]] std::shared_ptr<TKFont> bodyFont();
    // How many answers of the store have been applied (tests wait for them).
    [[nodiscard]] uint64_t _refreshCount() const { return _refreshes; }

    void viewDidLoad() override;
    int64_t numberOfSectionsInTableView(TKTableView&) override { return 3; }
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    std::optional<std::string> titleForHeaderInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void resetAccess();

    // The lists from the store's records: status 2 or reading allowed, status 1 or reading
    // refused; the writing app appended to the allowed ones unless it has a record of its own.
    static void _sortRecords(const std::vector<std::pair<QSSource, int64_t>>& records, const QSSource& writer,
        std::vector<QSSource>* allowed, std::vector<QSSource>* disallowed);

private:
    void _refreshAppAuthorizationData();
    [[nodiscard]] const std::vector<QSSource>* _appsInSection(int64_t section) const;
    [[nodiscard]] std::string _identifierForCellInSection(int64_t section) const;
    [[nodiscard]] std::shared_ptr<TKImage> _imageForCellAtIndexPath(const TKIndexPath& indexPath) const;
    [[nodiscard]] std::string _textForCellAtIndexPath(const TKIndexPath& indexPath) const;

    std::shared_ptr<QSHealthStore> _healthStore;
    std::vector<QSSource> _allowedApps;
    std::vector<QSSource> _disallowedApps;
    QSSampleRef _sample;
    std::shared_ptr<TKFont> _bodyFont;
    uint64_t _refreshes = 0;
};
