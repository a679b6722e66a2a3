/*
 * Collects a person's stored name, characteristics, latest height and latest weight into one
 * wrapper for the completion. The steps form a chain: the name lookup's callback reads the
 * characteristics, then starts the height query, whose callback starts the weight query, whose
 * callback delivers the result. A missing store or a failed date of birth read ends in an empty
 * optional, while gaps in the other values leave just those fields unset.
 */
#include "QSDemographicsInformation.h"

#include "QSHealthStore.h"
#include "QSObjectType.h"
#include "QSQuantitySample.h"
#include "QSSampleQuery.h"

namespace {

// The newest sample of a quantity type, handed to `then` on a queue of the store.
void latestQuantity(const std::shared_ptr<QSHealthStore>& store, const char* identifier,
    std::function<void(std::optional<QSQuantity>)> then)
{
    // Sorting by end date, descending, with a limit of 1 makes the single result the newest
    // sample.
    auto query = std::make_shared<QSSampleQuery>(QSObjectType::quantityTypeForIdentifier(identifier), nullptr, 1,
        std::vector{QSSortDescriptor::sortDescriptorWithKey(QSSampleSortIdentifierEndDate, false)},
        [then = std::move(then)](
            const std::shared_ptr<QSSampleQuery>&, const std::vector<QSSampleRef>& samples, const BSErrorRef&) {
            // Stays empty on an error, no samples or a sample of another kind; `then` runs
            // regardless, so the chain cannot stall here.
            std::optional<QSQuantity> quantity;
            if (!samples.empty()) {
                if (auto sample = std::dynamic_pointer_cast<const QSQuantitySample>(samples.front()))
                    quantity = sample->quantity();
            }
            then(quantity);
        });
    store->executeQuery(query);
}

// Zero becomes an empty optional and other codes pass through: 0 gives nothing, 2 gives 2.
std::optional<int64_t> code(int64_t value) { return value == 0 ? std::nullopt : std::optional(value); }

} // namespace

void qs_fetchExistingDemographicInformationWithCompletion(const std::shared_ptr<QSHealthStore>& healthStore,
    std::function<void(const std::optional<QSDemographicsInformationWrapper>& information)> completion)
{
    // With nobody to receive the result, no request is made at all.
    if (!completion) return;
    if (!healthStore) {
        completion(std::nullopt);
        return;
    }
    healthStore->getDefaultValueForKey(kQSTellavoreNameUserDefaultKey,
        [healthStore, completion = std::move(completion)](const std::optional<BSValue>& name, const BSErrorRef&) {
            QSDemographicsInformationWrapper information;
            // A lookup error is not examined: without a dictionary the names keep their initial
            // values and the fetch goes on.
            if (name && name->isDictionary()) {
                if (auto first = name->get(kQSTellavoreFirstNameUserDefaultKey).asString())
                    information.firstName = *first;
                if (auto last = name->get(kQSTellavoreLastNameUserDefaultKey).asString()) information.lastName = *last;
            }
            BSErrorRef error;
            information.dateOfBirthComponents = healthStore->dateOfBirthComponentsWithError(&error);
            // This read decides the whole fetch, so it comes before the remaining reads and both
            // queries.
            if (error) {
                completion(std::nullopt);
                return;
            }
            // Passing null for the error means a failure in these four reads is not noticed here
            // and does not end the fetch.
            information.biologicalSex = code(healthStore->biologicalSexWithError(nullptr));
            information.bloodType = code(healthStore->bloodTypeWithError(nullptr));
            information.fitzpatrickSkinType = code(healthStore->fitzpatrickSkinTypeWithError(nullptr));
            information.wheelchairUse = code(healthStore->wheelchairUseWithError(nullptr));
            // The wrapper is captured by value, so each stage fills in its own copy and passes
            // that on. Capturing the store keeps it alive for the weight query.
            latestQuantity(healthStore, "QSQuantityTypeIdentifierHeight",
                [healthStore, information, completion](std::optional<QSQuantity> height) mutable {
                    information.height = height;
                    latestQuantity(healthStore, "QSQuantityTypeIdentifierBodyMass",
                        [information, completion](std::optional<QSQuantity> weight) mutable {
                            information.weight = weight;
                            completion(information);
                        });
                });
        });
}
