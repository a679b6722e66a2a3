/*
 * Checks the data unit catalogue shipped with the framework, and the controllers that look things
 * up in it. One group of tests walks the shared catalogue and pins the identifiers, categories and
 * blood pressure rules that other code relies on. Another splices a broken entry into the
 * catalogue's JSON and expects loading to fail with the matching reason. The rest cover the
 * category drawings and lookups from several threads at once.
 */
#include "QSDataUnitCatalogue.h"

#include "BSBundle.h"
#include "DQThread.h"
#include "QSDataCategory.h"
#include "QSDataUnitController.h"
#include "QSSendaraFrameworkBundle.h"
#include "TKGradient.h"
#include "TKImage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// An empty list gives an empty string, so comparing with "" passes when there are no problems and
// otherwise prints every one of them in the failure message.
std::string joined(const std::vector<std::string>& problems)
{
    std::string text;
    for (const auto& problem : problems) {
        text += problem + "\n";
    }
    return text;
}

// A minimal valid catalogue with one extra data unit entry spliced in.
std::string catalogueWithUnit(const std::string& entry)
{
    const auto shared = QSDataUnitCatalogue::sharedCatalogue();
    (void)shared;
    // Starts from the framework's own file, so the rest of the catalogue is valid and a refusal
    // can only come from the added entry.
    std::ifstream stream(*QSSendaraFrameworkBundle()->pathForResource("DataUnitCatalogue", "json"));
    std::stringstream text;
    text << stream.rdbuf();
    std::string json = text.str();
    // The search text has to match the file's spacing exactly, including the single blank after
    // the colon.
    const auto position = json.find("\"dataUnits\": [");
    // The entry becomes the first element and brings its own comma, which relies on the array
    // already having at least one entry. Being first, it is read before any framework unit with
    // the same identifier.
    return json.insert(position + std::string("\"dataUnits\": [").size(), entry + ",");
}

} // namespace

TEST(QSDataUnitCatalogue, FrameworkCatalogueLoadsAndEveryDataUnitKeepsTheConstraints)
{
    const auto catalogue = QSDataUnitCatalogue::sharedCatalogue();
    ASSERT_TRUE(catalogue);
    EXPECT_GT(catalogue->dataUnits().size(), 60u);
    for (const auto& dataUnit : catalogue->dataUnits()) {
        // Names the data unit in every failure inside the loop; without it a failed check would
        // not tell which of the units is wrong.
        SCOPED_TRACE(dataUnit->description());
        EXPECT_EQ(joined(QSDataUnitCatalogue::problemsWithDataUnit(*dataUnit)), "");
        EXPECT_FALSE(dataUnit->displayName().empty());
        // A name equal to its key means the string table had no text for it, so the key itself
        // would appear on screen.
        EXPECT_NE(dataUnit->displayName(), dataUnit->displayNameKey()) << "display name has no text";
        EXPECT_TRUE(dataUnit->objectType());
    }
    // The loop above judges each data unit alone. This call judges the set together with the
    // categories, which is where clashes between entries can show.
    EXPECT_EQ(joined(QSDataUnitCatalogue::problemsWithDataUnits(
                  catalogue->dataUnits(), catalogue->categories(), catalogue->topLevelCategoryIdentifiers())),
        "");
}

TEST(QSDataUnitCatalogue, FixedIdentifiersNameTheirTypes)
{
    const auto controller = QSDataUnitController::sharedInstance();
    // Each row ties a number to a type. Renumbering a unit in the catalogue fails here even if the
    // catalogue remains consistent in itself.
    const struct {
        int64_t identifier;
        const char* type;
    } cases[] = {
        {1, QSQuantityTypeIdentifierBodyMassIndex},
        {3, QSQuantityTypeIdentifierHeight},
        {8, QSQuantityTypeIdentifierActiveEnergyBurned},
        {13, QSCorrelationTypeIdentifierBloodPressure},
        {58, QSCategoryTypeIdentifierSleepAnalysis},
        {72, QSWorkoutTypeIdentifier},
        {75, QSCategoryTypeIdentifierVornikStandHour},
        {77, QSCategoryTypeIdentifierCervicalMucusQuality},
        {78, QSCategoryTypeIdentifierOvulationTestResult},
        {79, QSCategoryTypeIdentifierSexualActivity},
        {80, QSCategoryTypeIdentifierMenstrualFlow},
        {81, QSQuantityTypeIdentifierUVExposure},
        {87, QSDocumentTypeIdentifierCDA},
        {88, QSQuantityTypeIdentifierDistanceSwimming},
        {90, QSCategoryTypeIdentifierMindfulSession},
    };
    for (const auto& c : cases) {
        const auto dataUnit = controller->dataUnitWithIdentifier(c.identifier);
        // ASSERT ends the test before a null data unit is dereferenced on the next line.
        ASSERT_TRUE(dataUnit) << c.identifier;
        EXPECT_EQ(dataUnit->objectType()->identifier(), c.type) << c.identifier;
        // The way back from the type must give the very same object, so lookups by identifier and
        // by type cannot drift apart.
        EXPECT_EQ(controller->dataUnitForType(dataUnit->objectType()), dataUnit);
    }
    EXPECT_EQ(controller->dataUnitWithIdentifier(82)->objectType()->kind(), QSObjectTypeKindCategory);
    for (const int64_t demoFavorite : {8, 85, 58, 22, 90}) {
        EXPECT_TRUE(controller->dataUnitWithIdentifier(demoFavorite)) << demoFavorite;
    }
    // An unknown identifier gives null, not a placeholder, so callers have to check.
    EXPECT_FALSE(controller->dataUnitWithIdentifier(100000));
}

TEST(QSDataUnitCatalogue, CategoriesAreFixedAndTopLevelOnesAreOrdered)
{
    const auto categories = QSDataCategoryController::sharedInstance();
    const std::pair<int64_t, const char*> fixed[]
        = {{1, "VitalSigns"}, {2, "Fitness"}, {3, "Results"}, {4, "Nutrition"}, {5, "Sleep"}, {6, "BodyMeasurements"},
            {7, "Me"}, {8, "ReproductiveHealth"}, {9, "HealthDocuments"}, {10, "Mindfulness"}};
    for (const auto& [identifier, name] : fixed) {
        ASSERT_TRUE(categories->categoryWithID(identifier));
        EXPECT_EQ(categories->categoryWithID(identifier)->categoryName(), name);
    }
    // Category 7 can be looked up but is left out of the top-level list, as the loop below
    // confirms.
    EXPECT_FALSE(categories->categoryWithID(7)->isTopLevelCategory());
    const auto topLevel = categories->topLevelDataCategories();
    ASSERT_EQ(topLevel.size(), QSDataCategory::topLevelCategoryIdentifiers().size());
    for (const auto& category : topLevel) {
        EXPECT_TRUE(category->isTopLevelCategory());
        EXPECT_NE(category->categoryID(), 7);
    }
    // Every data unit of the controller is listed under its category.
    const auto controller = QSDataUnitController::sharedInstance();
    // The sum over all categories must equal the number of data units. A unit filed under a
    // category that is not listed would make it fall short, and one listed twice would push it
    // over.
    size_t listed = 0;
    for (const auto& category : categories->allDataCategories()) {
        listed += controller->dataUnitsForCategoryIdentifier(category->categoryID()).size();
    }
    EXPECT_EQ(listed, controller->allDataUnits().size());
}

TEST(QSDataUnitCatalogue, BloodPressureTypesUnifyIntoOneDataUnit)
{
    const auto controller = QSDataUnitController::sharedInstance();
    const auto systolic = QSObjectType::dataTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureSystolic);
    // Systolic pressure has no data unit of its own: unit 13 belongs to the correlation type, so
    // the plain lookup finds nothing. Only the unifying lookup leads both component types to 13.
    EXPECT_FALSE(controller->dataUnitForType(systolic));
    EXPECT_EQ(controller->dataUnitForTypeUnifyingBloodPressureTypes(systolic)->dataUnitIdentifier(), 13);
    EXPECT_EQ(controller
                  ->dataUnitForTypeUnifyingBloodPressureTypes(
                      QSObjectType::dataTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureDiastolic))
                  ->dataUnitIdentifier(),
        13);
    // Types that have nothing to do with blood pressure pass through the unifying lookup
    // unchanged; height still gives 3.
    EXPECT_EQ(controller
                  ->dataUnitForTypeUnifyingBloodPressureTypes(
                      QSObjectType::dataTypeForIdentifier(QSQuantityTypeIdentifierHeight))
                  ->dataUnitIdentifier(),
        3);
}

TEST(QSDataUnitCatalogue, ConstraintViolationsAreRefusedWithTheirReason)
{
    // Each entry breaks one rule and expected is a piece of the message for it. The display key
    // PUSHES exists in the string table, so the name does not cause a refusal of its own, while
    // NO_SUCH_TEXT is there to do just that. Identifier 500 is free in the framework catalogue;
    // the entry with 8 clashes with active energy.
    const struct {
        const char* entry;
        const char* expected;
    } cases[] = {
        {R"({"identifier": 500, "type": "QSQuantityTypeIdentifierPushCount", "category": 2, "names": {"display": "PUSHES"},
            "presentation": 4096, "charting": {"styles": 3}})",
            "blood-pressure chart option"},
        {R"({"identifier": 500, "type": "QSQuantityTypeIdentifierHeartRate", "category": 1, "names": {"display": "PUSHES"},
            "presentation": 16, "charting": {"styles": 1}})",
            "statistics min/max goes with chart style 3"},
        {R"({"identifier": 500, "type": "QSQuantityTypeIdentifierHeartRate", "category": 1, "names": {"display": "PUSHES"},
            "presentation": 256, "charting": {"styles": 5}})",
            "horizontal chart styles need a category type"},
        {R"({"identifier": 500, "type": "QSQuantityTypeIdentifierHeartRate", "category": 1, "names": {"display": "PUSHES"},
            "units": {"preferred": {"metric": "kg"}}})",
            "does not fit the type"},
        {R"({"identifier": 500, "type": "QSQuantityTypeIdentifierHeartRate", "category": 42, "names": {"display": "PUSHES"}})",
            "unknown category 42"},
        {R"({"identifier": 500, "type": "QSQuantityTypeIdentifierNoSuchType", "category": 1})",
            "is not a type of the health store"},
        {R"({"identifier": 8, "type": "QSQuantityTypeIdentifierHeartRate", "category": 1, "names": {"display": "PUSHES"}})",
            "appears twice"},
        {R"({"identifier": 500, "type": "QSQuantityTypeIdentifierHeartRate", "category": 1, "names": {"display": "NO_SUCH_TEXT"}})",
            "missing from the string table"},
        {R"({"identifier": 500, "type": "QSQuantityTypeIdentifierHeartRate", "category": 1, "names": {"display": "PUSHES"},
            "flags": {"allowsManualEntry": true}})",
            "needs validation ranges"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        BSErrorRef error;
        // A refusal has two sides that must agree: no catalogue is returned and the error is
        // filled in.
        EXPECT_FALSE(QSDataUnitCatalogue::catalogueWithJSON(catalogueWithUnit(c.entry), &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), QSSendaraErrorCatalogueInvalid);
        // Only part of the message is compared, so its wording may grow around that piece; the
        // full text is printed when the piece is not found.
        EXPECT_NE(error->localizedDescription().find(c.expected), std::string::npos) << error->localizedDescription();
    }
    BSErrorRef error;
    // The array is cut off, so this is not JSON at all. That has its own code, apart from text
    // that parses but breaks a rule.
    EXPECT_FALSE(QSDataUnitCatalogue::catalogueWithJSON("[1, 2", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QSSendaraErrorCatalogueUnreadable);
}

TEST(QSDataCategory, GradientBackgroundSeriesColourAndIcons)
{
    const auto vitals = QSDataCategoryController::sharedInstance()->categoryWithID(1);
    ASSERT_TRUE(vitals);
    EXPECT_EQ(vitals->displayName(), "Vitals");
    const auto background = vitals->roundedCornerGradientWithHeight(44);
    ASSERT_TRUE(background);
    EXPECT_DOUBLE_EQ(background->size().height, 44);
    // Drawn once per size: the cards of a list share it.
    EXPECT_EQ(vitals->roundedCornerGradientWithHeight(44), background);
    const auto taller = vitals->roundedCornerGradientWithHeight(82);
    ASSERT_TRUE(taller);
    EXPECT_NE(taller, background);
    EXPECT_DOUBLE_EQ(taller->size().height, 82);
    // A height of zero gives no image, so callers need to allow for null.
    EXPECT_FALSE(vitals->roundedCornerGradientWithHeight(0));
    EXPECT_TRUE(vitals->seriesColor());
    EXPECT_EQ(vitals->gradient()->colors().size(), 2u);
    EXPECT_TRUE(vitals->icon());
    EXPECT_TRUE(vitals->largeIcon());
    EXPECT_TRUE(vitals->listIcon());
}

TEST(QSDataUnitController, LookUpsFromManyThreadsAgree)
{
    const auto controller = QSDataUnitController::sharedInstance();
    std::vector<DQThread> threads;
    // Workers only count mismatches and the test thread does the one check at the end. The counter
    // is atomic because eight threads may raise it at once.
    std::atomic<int> mismatches{0};
    for (int index = 0; index < 8; ++index) {
        threads.emplace_back(DQStartThread("test.worker", [&] {
            for (int round = 0; round < 200; ++round) {
                for (const auto& dataUnit : controller->allDataUnits()) {
                    // Both lookups are compared by pointer, so a second copy of a data unit made
                    // by a racing thread would count as a mismatch even if its contents were
                    // equal.
                    if (controller->dataUnitWithIdentifier(dataUnit->dataUnitIdentifier()) != dataUnit
                        || controller->dataUnitForType(dataUnit->objectType()) != dataUnit) {
                        ++mismatches;
                    }
                }
            }
        }));
    }
    // All threads must be joined before the count is read, and before the locals they capture by
    // reference go out of scope.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}
