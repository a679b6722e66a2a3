#pragma once

#include "BSDateComponents.h"
#include "QSDemographicsInformation.h"
#include "QSSimpleDataEntryItem.h"
#include "_QSMedicalIDData.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QSHealthStore;

// Whoever wants to hear about the answers; nothing asks anything of it yet.
class KZPallowFlowUserInfoDelegate {
public:
    virtual ~KZPallowFlowUserInfoDelegate() = default;
};

// The first-run information screen's answers: name, birthday, sex, height and weight, the
// rows that edit them, the Medical ID they make and the save.
class KZPallowFlowUserInfo : public QSSimpleDataEntryItemDelegate,
                             public std::enable_shared_from_this<KZPallowFlowUserInfo> {
public:
    [[nodiscard]] static std::shared_ptr<KZPallowFlowUserInfo> pallowFlowUserInfoWithDemographicsInformation(
        const std::optional<QSDemographicsInformationWrapper>& information);

    std::weak_ptr<KZPallowFlowUserInfoDelegate> delegate;
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::optional<BSDateComponents> dateOfBirthComponents;
    std::optional<int64_t> sex;
    std::optional<double> heightInCm;
    std::optional<double> weightInKg;
    double originalHeightInCm = 0;
    double originalWeightInKg = 0;

    // Field 0 first name ... 5 weight, in the name order of the locale; the same row objects
    // each time.
    [[nodiscard]] std::vector<std::shared_ptr<QSSimpleDataEntryItem>> defaultDataEntryItems();
    [[nodiscard]] _QSMedicalIDData medicalIDRepresentation() const;
    [[nodiscard]] std::optional<std::string> _medicalIDName() const;
    void saveChangesToHealthStore(
        const std::shared_ptr<QSHealthStore>& healthStore, const _QSMedicalIDData& medicalIDTemplate);
    void dataEntryItemDidUpdateValue(QSSimpleDataEntryItem& item) override;
    void setValueForKey(const std::string& key, const BSValue& value);

    // Keys the person changed, and keys the store's answer filled.
    [[nodiscard]] const std::set<std::string>& editedKeys() const { return _editedKeys; }
    [[nodiscard]] bool wasLoaded(const std::string& key) const { return _loadedKeys.count(key) > 0; }
    // The store's late answer: what the person typed meanwhile stays.
    void mergeDemographicsInformation(const std::optional<QSDemographicsInformationWrapper>& information);

private:
    [[nodiscard]] std::shared_ptr<QSSimpleDataEntryItem> _item(int64_t field);
    [[nodiscard]] bool _shouldWrite(const std::string& key) const
    {
        return _editedKeys.count(key) || _loadedKeys.count(key);
    }

    std::map<int64_t, std::shared_ptr<QSSimpleDataEntryItem>> _dataEntryItems;
    std::set<std::string> _editedKeys;
    std::set<std::string> _loadedKeys;
};
