#pragma once

#include "BSLocale.h"
#include "BSTestSupport.h"
#include "BSTimeZone.h"
#include "QSHealthStore.h"
#include "QSUnitController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

// Formatting in the locale the test runs with (its parameter, "en_US" or "de_DE"), in UTC, with
// the preferred units of a fresh profile.
class KZFormatterLocaleTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName("UTC"));
        BSLocale::setCurrentLocaleOverride(std::string(GetParam()));
        store = std::make_shared<QSHealthStore>();
        unitController = QSUnitController::create(store);
    }
    void TearDown() override
    {
        BSLocale::setCurrentLocaleOverride(std::nullopt);
        BSTimeZone::setDefaultTimeZone(std::nullopt);
    }
    [[nodiscard]] bool us() const { return std::string(GetParam()) == "en_US"; }
    [[nodiscard]] std::string pick(const std::string& enUS, const std::string& deDE) const
    {
        return us() ? enUS : deDE;
    }

    BSTestHealthProfile profile;
    std::shared_ptr<QSHealthStore> store;
    std::shared_ptr<QSUnitController> unitController;
};
