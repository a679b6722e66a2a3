#include "QSObjectType.h"

#include "DQThread.h"
#include "QSWorkoutActivityType.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_map>
#include <vector>

TEST(QSObjectType, CodesTheStoreDependsOnAreFixed)
{
    const struct {
        int64_t code;
        const char* identifier;
        QSObjectTypeKind kind;
    } fixed[] = {
        {2, QSQuantityTypeIdentifierHeight, QSObjectTypeKindQuantity},
        {3, QSQuantityTypeIdentifierBodyMass, QSObjectTypeKindQuantity},
        {7, QSQuantityTypeIdentifierStepCount, QSObjectTypeKindQuantity},
        {8, QSQuantityTypeIdentifierDistanceWalkingRunning, QSObjectTypeKindQuantity},
        {10, QSQuantityTypeIdentifierActiveEnergyBurned, QSObjectTypeKindQuantity},
        {16, QSQuantityTypeIdentifierBloodPressureSystolic, QSObjectTypeKindQuantity},
        {17, QSQuantityTypeIdentifierBloodPressureDiastolic, QSObjectTypeKindQuantity},
        {62, QSQuantityTypeIdentifierBodyTemperature, QSObjectTypeKindQuantity},
        {63, QSCategoryTypeIdentifierSleepAnalysis, QSObjectTypeKindCategory},
        {64, QSCharacteristicTypeIdentifierBiologicalSex, QSObjectTypeKindCharacteristic},
        {66, QSCharacteristicTypeIdentifierBloodType, QSObjectTypeKindCharacteristic},
        {70, QSCategoryTypeIdentifierVornikStandHour, QSObjectTypeKindCategory},
        {79, QSWorkoutTypeIdentifier, QSObjectTypeKindWorkout},
        {80, QSCorrelationTypeIdentifierBloodPressure, QSObjectTypeKindCorrelation},
        {83, QSQuantityTypeIdentifierDistanceCycling, QSObjectTypeKindQuantity},
        {88, QSCharacteristicTypeIdentifierFitzpatrickSkinType, QSObjectTypeKindCharacteristic},
        {91, QSCategoryTypeIdentifierCervicalMucusQuality, QSObjectTypeKindCategory},
        {92, QSCategoryTypeIdentifierOvulationTestResult, QSObjectTypeKindCategory},
        {95, QSCategoryTypeIdentifierMenstrualFlow, QSObjectTypeKindCategory},
        {99, QSCategoryTypeIdentifierMindfulSession, QSObjectTypeKindCategory},
        {100, QSQuantityTypeIdentifierUVExposure, QSObjectTypeKindQuantity},
        {110, QSQuantityTypeIdentifierDistanceSwimming, QSObjectTypeKindQuantity},
        {113, QSQuantityTypeIdentifierDistanceWheelchair, QSObjectTypeKindQuantity},
    };
    for (const auto& entry : fixed) {
        auto type = QSObjectType::dataTypeWithCode(entry.code);
        ASSERT_TRUE(type) << entry.code;
        EXPECT_EQ(type->identifier(), entry.identifier) << entry.code;
        EXPECT_EQ(type->kind(), entry.kind) << entry.code;
        EXPECT_EQ(QSObjectType::dataTypeForIdentifier(entry.identifier), type) << entry.identifier;
    }
    EXPECT_EQ(QSObjectType::dataTypeWithCode(6), nullptr);
    EXPECT_EQ(QSObjectType::dataTypeForIdentifier("QSQuantityTypeIdentifierNope"), nullptr);
}

TEST(QSObjectType, TableIsConsistent)
{
    std::set<int64_t> codes;
    std::set<std::string> identifiers;
    for (const auto& type : QSObjectType::allTypes()) {
        EXPECT_TRUE(codes.insert(type->code()).second) << type->code();
        EXPECT_TRUE(identifiers.insert(type->identifier()).second) << type->identifier();
        if (auto quantity = std::dynamic_pointer_cast<const QSQuantityType>(type)) {
            for (const auto& unit : quantity->allowedUnits()) {
                EXPECT_TRUE(quantity->isCompatibleWithUnit(unit)) << type->identifier() << " " << unit.unitString();
            }
            EXPECT_FALSE(quantity->allowedUnits().empty()) << type->identifier();
        }
        if (auto category = std::dynamic_pointer_cast<const QSCategoryType>(type)) {
            EXPECT_LE(category->minimumValue(), category->maximumValue()) << type->identifier();
        }
    }
    EXPECT_GT(QSObjectType::allTypes().size(), 80u);
    auto steps = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount);
    EXPECT_EQ(steps->aggregationStyle(), QSQuantityAggregationStyleCumulative);
    EXPECT_EQ(QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate)->aggregationStyle(),
        QSQuantityAggregationStyleDiscrete);
    EXPECT_TRUE(QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierBloodPressure)
                    ->allowsMemberType(*QSSampleType::sampleTypeWithCode(16)));
    EXPECT_FALSE(
        QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierBloodPressure)->allowsMemberType(*steps));
}

TEST(QSObjectType, CanonicalAcrossThreadsAndUsableAsKeys)
{
    std::vector<std::shared_ptr<const QSObjectType>> seen(8);
    std::vector<DQThread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back(DQStartThread("test.worker", [&, i] { seen[i] = QSObjectType::dataTypeWithCode(63); }));
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& type : seen) {
        EXPECT_EQ(type, seen.front());
    }
    std::unordered_map<QSSampleTypeRef, int> counts;
    counts[QSSampleType::sampleTypeWithCode(63)] += 1;
    counts[QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierSleepAnalysis)] += 1;
    EXPECT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts.begin()->second, 2);
}

TEST(QSWorkoutActivityType, CatalogueAnswersThePlatformQuestions)
{
    EXPECT_EQ(_QSWorkoutActivityFirstType(), 1u);
    EXPECT_GE(_QSWorkoutActivityLastDefinedType(), 37u);
    EXPECT_LT(_QSWorkoutActivityLastDefinedType(), 3000u);
    EXPECT_TRUE(_QSWorkoutActivityTypeIsValid(QSWorkoutActivityTypeRunning));
    EXPECT_TRUE(_QSWorkoutActivityTypeIsValid(QSWorkoutActivityTypeOther));
    EXPECT_FALSE(_QSWorkoutActivityTypeIsValid(2999));
    EXPECT_TRUE(_QSWorkoutActivityTypeIsDeprecated(QSWorkoutActivityTypeDanceInspiredTraining));
    EXPECT_EQ(_QSWorkoutActivityNameForActivityType(37), "QSWorkoutActivityTypeRunning");
    EXPECT_EQ(_QSWorkoutDistanceTypeForActivityType(QSWorkoutActivityTypeCycling)->code(), 83);
    EXPECT_EQ(_QSWorkoutDistanceTypeForActivityType(QSWorkoutActivityTypeSwimming)->code(), 110);
    EXPECT_EQ(_QSWorkoutDistanceTypeForActivityType(QSWorkoutActivityTypeWheelchairRunPace)->code(), 113);
}
