#pragma once

#include "BSClock.h"
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "TKApplication.h"
#include "TKView.h"
#include "TKWindow.h"

#include <gtest/gtest.h>

#include <functional>

// A fresh application state per test; runs the main loop until the toolkit has settled.
class TKToolkitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TKApplication::sharedApplication()->_resetForTesting();
        TKView::setAnimationsEnabled(true);
        // Animations run on the controlled clock, which `settle` moves on.
        BSClock::setControlled(800000000);
    }
    void TearDown() override
    {
        settle();
        TKApplication::sharedApplication()->_resetForTesting();
        if (BSClock::isControlled()) BSClock::useSystemClock();
    }
    // Runs pending main-queue blocks until none are left and no animation runs.
    static void settle(double timeout = 5)
    {
        for (int i = 0; i < 100; ++i) {
            size_t ran = BSRunLoop::main().runOnce(0);
            if (ran == 0 && !TKView::_hasRunningAnimations()) return;
            if (TKView::_hasRunningAnimations() && BSClock::isControlled())
                BSClock::advance(0.1);
            else if (ran == 0)
                (void)BSRunLoop::main().runUntil([] { return !TKView::_hasRunningAnimations(); }, timeout);
            if (ran == 0 && BSClock::isControlled()) BSClock::advance(0.1);
        }
    }
    static bool runUntil(const std::function<bool()>& condition, double timeout = 5)
    {
        return BSRunLoop::main().runUntil(condition, timeout);
    }
};
