#pragma once

// A screen presented the way the detail screen presents it, on a fresh health profile, with the
// locale and time zone of the test; and what a new store reads back.

#include "BSLocale.h"
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "BSTimeZone.h"
#include "KZAddDataViewController.h"
#include "KZControllerManager.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSNavigationController.h"
#include "QSSampleQuery.h"
#include "QSViewController.h"
#include "TKView.h"
#include "TKWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

inline bool KZEntryRunUntil(const std::function<bool()>& condition)
{
    return BSRunLoop::main().runUntil(condition, 5.0);
}

class KZEntryTest : public ::testing::Test {
protected:
    void SetUp() override { TKView::setAnimationsEnabled(false); }
    void TearDown() override
    {
        if (window) window->setRootViewController(nullptr);
        QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
        BSLocale::setCurrentLocaleOverride(std::nullopt);
        BSTimeZone::setDefaultTimeZone(std::nullopt);
    }

    // Locale first: the manager's unit controller reads the region.
    void useLocale(const std::string& identifier) { BSLocale::setCurrentLocaleOverride(identifier); }
    std::shared_ptr<KZControllerManager> makeManager()
    {
        if (!manager) manager = std::make_shared<KZControllerManager>();
        return manager;
    }
    QSDataUnitRef dataUnit(int64_t identifier) const
    {
        return QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(identifier);
    }

    void present(const std::shared_ptr<KZAddDataViewController>& screen)
    {
        window = std::make_shared<TKWindow>();
        root = std::make_shared<QSViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->presentViewController(std::make_shared<QSNavigationController>(screen), false);
        ASSERT_TRUE(KZEntryRunUntil([&] { return screen->isViewLoaded() && screen->_isVisible(); }));
    }
    // Taps Add and waits until the screen closed or shows an alert.
    void tapAdd(const std::shared_ptr<KZAddDataViewController>& screen)
    {
        screen->addButtonTapped();
        ASSERT_TRUE(KZEntryRunUntil([&] {
            return !root->presentedViewController() || (screen->presentedViewController() && !screen->_isSaving());
        }));
    }
    bool screenIsShown() const { return root && root->presentedViewController() != nullptr; }

    // Every sample of the type, read by a new store on the profile.
    std::vector<QSSampleRef> storedSamples(const QSSampleTypeRef& type)
    {
        QSHealthStore store(profile.path().string());
        std::atomic<bool> done{false};
        std::vector<QSSampleRef> result;
        store.executeQuery(std::make_shared<QSSampleQuery>(type, nullptr, 0, std::vector<QSSortDescriptor>{},
            [&](const auto&, const std::vector<QSSampleRef>& samples, const BSErrorRef& error) {
                EXPECT_FALSE(error);
                result = samples;
                done = true;
            }));
        EXPECT_TRUE(KZEntryRunUntil([&] { return done.load(); }));
        return result;
    }

    BSTestHealthProfile profile;
    std::shared_ptr<KZControllerManager> manager;
    std::shared_ptr<TKWindow> window;
    std::shared_ptr<QSViewController> root;
};
