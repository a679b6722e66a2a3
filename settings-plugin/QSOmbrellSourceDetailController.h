#pragma once

#include "SGListController.h"
#include "SGViewController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSDataCategoryController;
class QSHealthStore;
class QSSourceAuthorizationController;

// One app's or device's access: a switch per data type of its write section (2) and its read
// section (3), each section titled with the source's name and, for an app, explained by its own
// usage text. A flip is saved at once; a write the store refuses puts the switch back.
class QSOmbrellSourceDetailController : public SGListController {
public:
    QSOmbrellSourceDetailController();

    [[nodiscard]] const std::shared_ptr<QSHealthStore>& healthStore() const { return _healthStore; }
    void setHealthStore(std::shared_ptr<QSHealthStore> store) { _healthStore = std::move(store); }
    [[nodiscard]] const std::shared_ptr<QSSourceAuthorizationController>& sourceAuthorizationController() const
    {
        return _sourceAuthorizationController;
    }
    void setSourceAuthorizationController(std::shared_ptr<QSSourceAuthorizationController> controller)
    {
        _sourceAuthorizationController = std::move(controller);
    }
    [[nodiscard]] const std::shared_ptr<QSDataCategoryController>& dataCategoryController() const
    {
        return _dataCategoryController;
    }
    void setDataCategoryController(std::shared_ptr<QSDataCategoryController> controller)
    {
        _dataCategoryController = std::move(controller);
    }

    std::vector<SGSpecifierRef> specifiers() override;
    void _addSpecifiersInSection(
        int64_t section, const std::optional<std::string>& usageDescription, std::vector<SGSpecifierRef>& array);
    [[nodiscard]] std::string _titleForGroupInSection(int64_t section) const;
    void _setTypeEnabled(const BSValue& value, const SGSpecifierRef& specifier);
    BSValue _isTypeEnabledWithSpecifier(const SGSpecifierRef& specifier);

private:
    std::shared_ptr<QSHealthStore> _healthStore;
    std::shared_ptr<QSSourceAuthorizationController> _sourceAuthorizationController;
    std::shared_ptr<QSDataCategoryController> _dataCategoryController;
};

// The page shown for an app that is no longer installed: one centred message.
class QSOmbrellAppDeletedDetailController : public SGViewController {
public:
    void viewDidLoad() override;
};
