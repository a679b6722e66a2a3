/*
 * Shows current-value cards from texts held in memory. The controller keeps a list of value
 * sources, and each source joins value, unit and context texts to a data unit whose name and icons
 * can be set freely. A source implements the same interface as the dashboard's chart item, so a
 * cell can read it without knowing the concrete type. The setters here only store what they are
 * given and notify nobody, so a source should be filled before a cell shows it.
 */
#pragma once

#include "KZDashboardCellPrimaryValueSource.h"
#include "TKTableViewController.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A forward declaration is enough, because the header only stores and passes shared pointers to
// it.
class KZControllerManager;

// A data unit of no store type, for the demonstration cards: a name and no icons.
class KZCurrentValueTVCDemoFakeDataUnit final : public QSDataUnit {
public:
    KZCurrentValueTVCDemoFakeDataUnit();
    [[nodiscard]] std::string displayName() const override { return _displayName; }
    void setDisplayName(std::string displayName) { _displayName = std::move(displayName); }
    [[nodiscard]] std::shared_ptr<TKImage> unitIcon() const override { return _unitIcon; }
    void setUnitIcon(std::shared_ptr<TKImage> icon) { _unitIcon = std::move(icon); }
    [[nodiscard]] std::shared_ptr<TKImage> dataUnitIcon() const override { return _dataUnitIcon; }
    void setDataUnitIcon(std::shared_ptr<TKImage> icon) { _dataUnitIcon = std::move(icon); }

private:
    std::string _displayName;
    std::shared_ptr<TKImage> _unitIcon;
    std::shared_ptr<TKImage> _dataUnitIcon;
};

// A current value of fixed texts; it never changes, so its cell is never told of an update.
class KZCurrentValueTVCDemoFakePrimaryValueSource final : public KZDashboardCellPrimaryValueSource {
public:
    [[nodiscard]] TKAttributedString mostRecentValueWithValueFont(
        const TKFontRef& valueFont, const TKFontRef& unitFont) override;
    // Null when no delegate was set or when the cell that was set has been destroyed, so callers
    // must check the result.
    [[nodiscard]] std::shared_ptr<KZDashboardCellPrimaryValueSourceDelegate> primaryValueSourceDelegate() const override
    {
        return _primaryValueSourceDelegate.lock();
    }
    void setPrimaryValueSourceDelegate(std::weak_ptr<KZDashboardCellPrimaryValueSourceDelegate> delegate) override
    {
        _primaryValueSourceDelegate = std::move(delegate);
    }
    // Hands out a const view of the unit; changes go through the pointer that was given to
    // setDataUnit.
    [[nodiscard]] std::shared_ptr<const QSDataUnit> dataUnit() const override { return _dataUnit; }
    void setDataUnit(std::shared_ptr<QSDataUnit> dataUnit) { _dataUnit = std::move(dataUnit); }
    [[nodiscard]] QSDataCategoryRef dataCategory() const override { return _dataCategory; }
    void setDataCategory(QSDataCategoryRef dataCategory) { _dataCategory = std::move(dataCategory); }
    // The result holds a string even if no text was set: it is then an empty string and not
    // nullopt, so a test for presence alone does not detect a missing text.
    [[nodiscard]] std::optional<std::string> primaryValueContextualText() override
    {
        return _primaryValueContextualText;
    }
    void setPrimaryValueContextualText(std::string text) { _primaryValueContextualText = std::move(text); }
    [[nodiscard]] std::optional<BSDate> lastUpdated() override { return std::nullopt; }

    [[nodiscard]] const std::string& mostRecentValueText() const { return _mostRecentValueText; }
    void setMostRecentValueText(std::string text) { _mostRecentValueText = std::move(text); }
    [[nodiscard]] const std::string& mostRecentUnitText() const { return _mostRecentUnitText; }
    void setMostRecentUnitText(std::string text) { _mostRecentUnitText = std::move(text); }
    // Not part of the primary-value interface, so only code that holds this concrete type can read
    // it; a cell that sees just the interface must be given its margin mode separately.
    [[nodiscard]] uint64_t marginMode() const { return _marginMode; }
    void setMarginMode(uint64_t marginMode) { _marginMode = marginMode; }

private:
    // Weak because the cell owns its source; a shared pointer here would form a cycle and keep
    // both alive.
    std::weak_ptr<KZDashboardCellPrimaryValueSourceDelegate> _primaryValueSourceDelegate;
    std::shared_ptr<QSDataUnit> _dataUnit;
    QSDataCategoryRef _dataCategory;
    std::string _mostRecentValueText;
    std::string _mostRecentUnitText;
    std::string _primaryValueContextualText;
    // The same default as the margin mode of KZCurrentValueTableViewCell.
    uint64_t _marginMode = 0;
};

// The view-demo mode's current-value cards: three cells over fixed texts, one of them German.
class KZCurrentValueTVCDemoViewController final : public TKTableViewController {
public:
    explicit KZCurrentValueTVCDemoViewController(std::shared_ptr<KZControllerManager> controllerManager);

    void viewDidLoad() override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<TKFloat> heightForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

    // Being const, it returns the list instead of storing it; the caller has to keep the result.
    [[nodiscard]] std::vector<std::shared_ptr<KZCurrentValueTVCDemoFakePrimaryValueSource>> createDataSources() const;

    [[nodiscard]] const std::shared_ptr<KZControllerManager>& controllerManager() const { return _controllerManager; }
    void setControllerManager(std::shared_ptr<KZControllerManager> controllerManager)
    {
        _controllerManager = std::move(controllerManager);
    }
    [[nodiscard]] const std::vector<std::shared_ptr<KZCurrentValueTVCDemoFakePrimaryValueSource>>& dataSources() const
    {
        return _dataSources;
    }
    // Replaces the list without reloading the table, so rows already on screen are not refreshed
    // by this call.
    void setDataSources(std::vector<std::shared_ptr<KZCurrentValueTVCDemoFakePrimaryValueSource>> dataSources)
    {
        _dataSources = std::move(dataSources);
    }

private:
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::vector<std::shared_ptr<KZCurrentValueTVCDemoFakePrimaryValueSource>> _dataSources;
};
