/*
 * Shows a category sample as the label its value has in the data unit's table of enumerated
 * values. An object that isn't a category sample, a unit without labels and a value without a
 * label each give the no-data text.
 */
#include "KZCategoryListDataProvider.h"

#include "KZCategoryValues.h"
#include "KZFormatting.h"
#include "QSCategorySample.h"

std::vector<QSSampleTypeRef> KZCategoryListDataProvider::sampleTypes() const { return {dataUnit()->sampleType()}; }

std::string KZCategoryListDataProvider::textForObject(KZDataListViewController*, const KZDataListObject& object)
{
    const auto* sample = std::get_if<QSSampleRef>(&object);
    auto categorySample = sample ? std::dynamic_pointer_cast<const QSCategorySample>(*sample) : nullptr;
    if (!categorySample) return KZNoDataString();
    auto labels = kz_enumeratedValueLabels(*dataUnit());
    if (!labels) return KZNoDataString();
    auto found = labels->find(categorySample->value());
    return found == labels->end() ? KZNoDataString() : found->second;
}
