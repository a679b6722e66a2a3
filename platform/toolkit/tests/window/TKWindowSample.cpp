// A small application on the toolkit for the window tests: a list of 60 rows whose rows open a
// screen of their own, and a form of two text fields, each in a tab. Run it with --headless and
// a script, or in a window.
#include "TKApplication.h"
#include "TKNavigationController.h"
#include "TKTabBarController.h"
#include "TKTabBarItem.h"
#include "TKTableViewController.h"
#include "TKTextField.h"
#include "TKWindow.h"

#include <string>

namespace {

class RowsController final : public TKTableViewController {
public:
    RowsController() { setTitle("List"); }
    // The list turns with the device; the form stays upright.
    [[nodiscard]] uint64_t supportedInterfaceOrientations() const override
    {
        return TKInterfaceOrientationMaskAllButUpsideDown;
    }
    int64_t numberOfRowsInSection(TKTableView&, int64_t) override { return 60; }
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& table, const TKIndexPath& path) override
    {
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell) cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, "row");
        cell->textLabel()->setText("Row " + std::to_string(path.row + 1));
        return cell;
    }
    void didSelectRowAtIndexPath(TKTableView& table, const TKIndexPath& path) override
    {
        table.deselectRowAtIndexPath(path, false);
        auto detail = std::make_shared<TKViewController>();
        detail->setTitle("Row " + std::to_string(path.row + 1));
        detail->view()->setBackgroundColor(TKColor::whiteColor());
        if (auto navigation = navigationController()) navigation->pushViewController(detail, true);
    }
};

class FormController final : public TKViewController {
public:
    FormController() { setTitle("Form"); }
    void viewDidLoad() override
    {
        view()->setBackgroundColor(TKColor::whiteColor());
        const char* placeholders[] = {"Name", "City"};
        for (int i = 0; i < 2; ++i) {
            auto field = TKView::make<TKTextField>(TKRectMake(20, 90 + i * 60, 335, 40));
            field->setPlaceholder(placeholders[i]);
            field->setBorderStyle(TKTextBorderStyleRoundedRect);
            view()->addSubview(field);
        }
    }
};

class SampleDelegate final : public TKApplicationDelegate {
public:
    bool willFinishLaunchingWithOptions(TKApplication&, const BSValue&) override
    {
        auto window = std::make_shared<TKWindow>();
        setWindow(window);
        auto tabs = std::make_shared<TKTabBarController>();
        tabs->setViewControllers({std::make_shared<TKNavigationController>(std::make_shared<RowsController>()),
            std::make_shared<TKNavigationController>(std::make_shared<FormController>())});
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        return true;
    }
};

TK_REGISTER_APPLICATION_DELEGATE(SampleDelegate);

} // namespace

int main(int argc, char** argv) { return TKApplicationMain(argc, argv, nullptr, "SampleDelegate"); }
