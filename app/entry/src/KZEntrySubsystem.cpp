/*
 * Makes the add-data screens available by class name. KZRegisterEntrySubsystem runs each screen
 * class through one template, which registers a factory under the given string; a screen is
 * constructed only when its factory is called.
 */
#include "KZEntrySubsystem.h"

#include "KZBloodPressureAddDataViewController.h"
#include "KZCategoryAddDataViewController.h"
#include "KZDataProviders.h"
#include "KZDataUnitAddDataViewController.h"
#include "KZHeightAddDataViewController.h"
#include "KZMenstruationAddDataViewController.h"
#include "KZSexualActivityAddDataViewController.h"
#include "KZUVExposureAddDataViewController.h"
#include "KZWorkoutAddDataViewController.h"

namespace {

// Screen needs a constructor that takes these four arguments in this order and must convert to
// TKViewController, or the instantiation does not compile. The lambda captures nothing, so the
// factory does not depend on how long className lives.
template <class Screen> void registerAddDataScreen(const char* className)
{
    KZRegisterAddDataViewControllerClass(className,
        [](const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager,
            const std::shared_ptr<QSUnitController>& unitController,
            const std::optional<BSDate>& initialStartDate) -> std::shared_ptr<TKViewController> {
            return std::make_shared<Screen>(dataUnit, controllerManager, unitController, initialStartDate);
        });
}

} // namespace

// The string and the template argument are written separately and the compiler does not compare
// them, so renaming a class means checking both.
void KZRegisterEntrySubsystem()
{
    registerAddDataScreen<KZDataUnitAddDataViewController>("KZDataUnitAddDataViewController");
    registerAddDataScreen<KZHeightAddDataViewController>("KZHeightAddDataViewController");
    registerAddDataScreen<KZBloodPressureAddDataViewController>("KZBloodPressureAddDataViewController");
    registerAddDataScreen<KZUVExposureAddDataViewController>("KZUVExposureAddDataViewController");
    registerAddDataScreen<KZCategoryAddDataViewController>("KZCategoryAddDataViewController");
    registerAddDataScreen<KZMenstruationAddDataViewController>("KZMenstruationAddDataViewController");
    registerAddDataScreen<KZSexualActivityAddDataViewController>("KZSexualActivityAddDataViewController");
    registerAddDataScreen<KZWorkoutAddDataViewController>("KZWorkoutAddDataViewController");
}
