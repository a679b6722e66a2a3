#pragma once

#include "BSURL.h"
#include "BSValue.h"
#include "KZUserActivityResponder.h"
#include "QSTabBarController.h"
#include "TKApplication.h"

#include <memory>
#include <optional>

class KZControllerManager;
class KZExportService;
class TKAlertController;

extern const std::string KZUserActivityRestorationIdentifier; // "KZUserActivityRestorationIdentifier"
extern const std::string KZTabBarSetTabActivityKey; // "_TabBarSetTabActivityKey"

// The window's root: the tabs, their breadcrumbs, second taps, state restoration through the
// user-activity manager, and the export of all health data from confirmation to share sheet.
class KZTabBarController final : public QSTabBarController,
                                 public KZUserActivityResponder,
                                 public TKTabBarControllerDelegate {
public:
    explicit KZTabBarController(std::shared_ptr<KZControllerManager> controllerManager);

    [[nodiscard]] bool shouldAutorotate() const override { return true; }
    void viewDidAppear(bool animated) override;
    [[nodiscard]] bool exportInProgress() const { return _isExporting; }
    void verifyExportWithPresentingViewController(const std::shared_ptr<TKViewController>& presentingViewController);
    void _beginExport();
    bool shouldSelectViewController(
        TKTabBarController& tabBarController, const std::shared_ptr<TKViewController>& viewController) override;
    void didSelectViewController(
        TKTabBarController& tabBarController, const std::shared_ptr<TKViewController>& viewController) override;
    void _updateActivityForViewDidAppear();
    void _addActivityForSwitchToIndex(uint64_t index);
    void applyChangeActivity(const BSValue& activity) override;
    KZUserActivityResponderRef applyTransitionActivity(const BSValue& activity) override;
    void encodeRestorableStateWithCoder(TKCoder& coder) override;
    void decodeRestorableStateWithCoder(const TKCoder& coder) override;
    void _shareExportFileAndCleanUp();
    void _cleanUpExport();
    [[nodiscard]] const std::shared_ptr<TKViewController>& noDoubleTapViewController() const
    {
        return _noDoubleTapViewController;
    }
    void setNoDoubleTapViewController(std::shared_ptr<TKViewController> controller)
    {
        _noDoubleTapViewController = std::move(controller);
    }
    [[nodiscard]] std::shared_ptr<TKViewController> previousViewController() const
    {
        return _previousViewController.lock();
    }
    void setPreviousViewController(const std::shared_ptr<TKViewController>& controller)
    {
        _previousViewController = controller;
    }
    // [{}, {"_TabBarSetTabActivityKey": L[s]}] and the health-data screen's levels from s + 1;
    // an empty list when L holds no locator at s.
    [[nodiscard]] static BSValueArray activitiesForLevelLocators(const BSValueArray& locators, uint64_t startAt);

    // Export state, for tests and the driver.
    [[nodiscard]] uint64_t _exportResultForTesting() const { return _exportResult; }
    [[nodiscard]] TKBackgroundTaskIdentifier _backgroundTaskForTesting() const { return _backgroundTask; }
    [[nodiscard]] std::shared_ptr<TKViewController> _exportPresentingViewControllerForTesting() const
    {
        return _exportPresentingViewController.lock();
    }

private:
    // The screen a tab shows first: the tab's controller, or the root of its navigation stack.
    [[nodiscard]] std::shared_ptr<TKViewController> _rootScreenOfTab(
        const std::shared_ptr<TKViewController>& tab) const;
    void _exportDidComplete(const std::optional<BSURL>& archiveURL);
    // Clears the running mark and the URL and ends the background task; the files stay.
    void _endExport();
    void _progressCancelTapped();

    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<KZExportService> _exportManager;
    std::weak_ptr<TKViewController> _exportPresentingViewController;
    TKBackgroundTaskIdentifier _backgroundTask = TKBackgroundTaskInvalid;
    uint64_t _exportResult = 0;
    std::optional<BSURL> _exportFileURL;
    bool _isExporting = false;
    std::shared_ptr<TKViewController> _noDoubleTapViewController;
    std::weak_ptr<TKViewController> _previousViewController;
    std::weak_ptr<TKAlertController> _progressAlert;
    std::weak_ptr<TKAlertController> _cancellingAlert;
};

using KZTabBarControllerRef = std::shared_ptr<KZTabBarController>;
