/*
 * Shows a share sheet, a column of buttons over a dimmed backdrop, and carries out the target the
 * user picks. loadView makes a button for each available activity and one for Cancel; a tap goes
 * to _chooseActivity, which takes one answer and refuses later ones. The outbox target writes the
 * items as files into a new folder, while an application activity gets the resolved items and
 * reports back through a callback. Each of these routes ends in _finish, which dismisses the
 * sheet, reports on an outbox share and then calls the completion handler.
 */
#include "TKActivityViewController.h"

#include "BSError.h"
#include "BSFileManager.h"
#include "BSLog.h"
#include "TKAlertController.h"
#include "TKApplication.h"
#include "TKButton.h"
#include "TKScreen.h"

#include <chrono>
#include <ctime>

const TKActivityType TKActivityTypePostToFacebook = "com.zovida.toolkit.activity.PostToFacebook";
const TKActivityType TKActivityTypePostToTwitter = "com.zovida.toolkit.activity.PostToTwitter";
const TKActivityType TKActivityTypePostToWeibo = "com.zovida.toolkit.activity.PostToWeibo";
const TKActivityType TKActivityTypeMessage = "com.zovida.toolkit.activity.Message";
const TKActivityType TKActivityTypeMail = "com.zovida.toolkit.activity.Mail";
const TKActivityType TKActivityTypePrint = "com.zovida.toolkit.activity.Print";
const TKActivityType TKActivityTypeCopyToPasteboard = "com.zovida.toolkit.activity.CopyToPasteboard";
const TKActivityType TKActivityTypeAssignToContact = "com.zovida.toolkit.activity.AssignToContact";
const TKActivityType TKActivityTypeSaveToCameraRoll = "com.zovida.toolkit.activity.SaveToCameraRoll";
const TKActivityType TKActivityTypeAddToReadingList = "com.zovida.toolkit.activity.AddToReadingList";
const TKActivityType TKActivityTypePostToFlickr = "com.zovida.toolkit.activity.PostToFlickr";
const TKActivityType TKActivityTypePostToVimeo = "com.zovida.toolkit.activity.PostToVimeo";
const TKActivityType TKActivityTypePostToTencentWeibo = "com.zovida.toolkit.activity.PostToTencentWeibo";
const TKActivityType TKActivityTypeAirDrop = "com.zovida.toolkit.activity.AirDrop";
// The one target this controller carries out itself: _chooseActivity compares against it to decide
// between writing files and calling an application activity.
const TKActivityType TKActivityTypeSaveToOutbox = "com.zovida.toolkit.activity.SaveToOutbox";

namespace {

const BSLog& shareLog()
{
    static const BSLog log("com.zovida.toolkit", "Share");
    return log;
}

// The first two titles are also keys: _chooseActivity accepts a title in place of a type, and
// Cancel has no type at all.
const char* const kOutboxTitle = "Save to Outbox";
const char* const kCancelTitle = "Cancel";
const char* const kSavedTitle = "Saved to Outbox";
const char* const kNotSavedTitle = "Could Not Save to Outbox";
const char* const kOKTitle = "OK";

std::shared_ptr<const BSError> shareError(const std::string& description)
{
    return BSError::withDescription("TKActivityErrorDomain", 1, description);
}

// A file name that stays inside the share folder.
std::string safeName(std::string name, const std::string& fallback)
{
    // A slash would make the name a path into another folder, and a null character would cut it
    // short in system calls. "a/b.txt" becomes "a_b.txt".
    for (auto& c : name)
        if (c == '/' || c == '\0') c = '_';
    // These names pass the loop above unchanged but mean the folder itself or its parent, so the
    // caller's numbered name is used.
    if (name.empty() || name == "." || name == "..") return fallback;
    return name;
}

// Makes a new folder named after the current UTC time and a counter, and returns its path, or an
// empty path when the file system reports an error.
std::filesystem::path newShareFolder(const std::filesystem::path& outbox)
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    // Two shares within one second get the same stamp; the first takes "-1" and the next moves on
    // to "-2".
    for (int n = 1;; ++n) {
        auto candidate = outbox / (std::string(stamp) + "-" + std::to_string(n));
        std::error_code ec;
        // create_directory returns false without an error when the folder exists already, which
        // means trying the next number. Testing and creating in one call keeps two shares from
        // taking the same folder.
        if (std::filesystem::create_directory(candidate, ec)) return candidate;
        // A real error, such as a missing parent or no permission, would repeat for every number,
        // so the loop must end here.
        if (ec) return {};
    }
}

} // namespace

TKActivityViewController::TKActivityViewController(
    std::vector<TKActivityItemOrSource> items, std::vector<std::shared_ptr<TKActivity>> applicationActivities)
    : _items(std::move(items))
    , _applicationActivities(std::move(applicationActivities))
{
    // The backdrop made in loadView is translucent, so the presenting screen has to stay visible
    // beneath it.
    setModalPresentationStyle(TKModalPresentationOverFullScreen);
}

// The application's activities in their given order, then the outbox, without the excluded types.
// Both the buttons and _chooseActivity use this list, so an excluded target can be neither seen
// nor chosen. The activities must not be null.
std::vector<std::pair<TKActivityType, std::string>> TKActivityViewController::_availableActivities() const
{
    std::vector<std::pair<TKActivityType, std::string>> result;
    auto excluded
        = [&](const TKActivityType& t) { return std::find(_excluded.begin(), _excluded.end(), t) != _excluded.end(); };
    for (auto& a : _applicationActivities)
        if (!excluded(a->activityType())) result.emplace_back(a->activityType(), a->activityTitle());
    if (!excluded(TKActivityTypeSaveToOutbox)) result.emplace_back(TKActivityTypeSaveToOutbox, kOutboxTitle);
    return result;
}

// Turns the entries into plain items for one target, in order. A source is asked anew for each
// call, so it can give different targets different content. `subject` may be null when the target
// has no use for one.
std::vector<TKActivityItem> TKActivityViewController::_resolvedItems(const TKActivityType& type, std::string* subject)
{
    std::vector<TKActivityItem> resolved;
    for (auto& entry : _items) {
        if (entry.source) {
            resolved.push_back(entry.source->itemForActivityType(*this, type));
            std::string s = entry.source->subjectForActivityType(*this, type);
            // The first non-empty subject wins: once one is stored, those of later sources are
            // dropped.
            if (subject && subject->empty()) *subject = s;
        } else {
            resolved.push_back(entry.item);
        }
    }
    return resolved;
}

// Writes the subject and the items into a new folder of the outbox. Returns null on success,
// otherwise the error to show, and then the folder has been removed again.
std::shared_ptr<const BSError> TKActivityViewController::_writeToOutbox(std::vector<TKActivityItem>& written)
{
    std::string subject;
    auto items = _resolvedItems(TKActivityTypeSaveToOutbox, &subject);
    auto outbox = TKApplication::sharedApplication()->outboxDirectory();
    std::error_code ec;
    std::filesystem::create_directories(outbox, ec);
    // An error from creating the outbox is not looked at above, because making a folder inside a
    // missing outbox fails too and is reported here.
    auto folder = newShareFolder(outbox);
    if (folder.empty()) return shareError("The outbox folder " + outbox.string() + " cannot be created.");
    // Set again only after the last item is written, so a failure below leaves no earlier folder
    // behind as the result.
    _lastFolder.clear();
    // A share is written whole or not at all: a cut copy in the outbox would pass for a good one.
    auto fail = [&](const std::string& what, const std::string& reason) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        shareLog().error("Sharing into %{public}@ failed: %{public}@", folder.string(), what + ": " + reason);
        return shareError(what + " cannot be saved to the outbox: " + reason + ".");
    };
    auto& fm = BSFileManager::defaultManager();
    const std::string cannotWrite = "the file cannot be written";
    if (!subject.empty() && !fm.writeAtomically(folder / "subject.txt", subject))
        return fail("The subject", cannotWrite);
    // Counts each item, including those skipped below, so file numbers follow the item positions:
    // a text, an empty item and an image give item-1.txt and item-3.png.
    int index = 0;
    for (auto& item : items) {
        ++index;
        std::string base = "item-" + std::to_string(index);
        std::string name;
        std::string reason = cannotWrite;
        bool ok = true;
        if (auto* text = std::get_if<std::string>(&item)) {
            name = base + ".txt";
            ok = fm.writeAtomically(folder / name, *text);
        } else if (auto* url = std::get_if<BSURL>(&item)) {
            if (url->isFileURL()) {
                std::filesystem::path source = url->path();
                name = safeName(url->lastPathComponent(), base);
                // The recursive option lets a file URL name a folder too, which is copied with its
                // contents.
                std::filesystem::copy(source, folder / name, std::filesystem::copy_options::recursive, ec);
                ok = !ec;
                if (ec) reason = ec.message();
            } else {
                name = base + ".url";
                ok = fm.writeAtomically(folder / name, url->absoluteString() + "\n");
            }
        } else if (auto* image = std::get_if<TKImageRef>(&item)) {
            name = base + ".png";
            // A null image counts as a failed write and so fails the whole share.
            ok = *image && (*image)->writePNGToFile(folder / name);
        } else if (auto* data = std::get_if<BSData>(&item)) {
            name = base + ".bin";
            ok = fm.writeAtomically(folder / name, std::span<const uint8_t>(data->data(), data->size()));
        } else {
            continue; // a source that had nothing for this target
        }
        if (!ok) return fail("\"" + name + "\"", reason);
        written.push_back(item);
    }
    _lastFolder = folder;
    shareLog().info("Shared %d items into %{public}@", index, folder.string());
    return nullptr;
}

// Answers the sheet with an activity type or a button title. Returns false when it was answered
// before or nothing available matches; true means that the choice was taken, not that the share
// succeeded.
bool TKActivityViewController::_chooseActivity(const std::string& typeOrTitle)
{
    if (_answered) return false;
    if (typeOrTitle == kCancelTitle) {
        _answered = true;
        _finish("", false, nullptr);
        return true;
    }
    for (auto& [type, title] : _availableActivities()) {
        if (type != typeOrTitle && title != typeOrTitle) continue;
        // Set before the work starts, so a second tap while an activity is still running is
        // refused.
        _answered = true;
        if (type == TKActivityTypeSaveToOutbox) {
            std::vector<TKActivityItem> written;
            auto error = _writeToOutbox(written);
            _finish(type, error == nullptr, error);
            return true;
        }
        for (auto& activity : _applicationActivities) {
            if (activity->activityType() != type) continue;
            // The callback may come long after this call returns; the strong reference keeps the
            // controller alive until then. The sheet stays up until the activity calls back.
            auto self = std::static_pointer_cast<TKActivityViewController>(shared_from_this());
            activity->performWithItems(_resolvedItems(type, nullptr),
                [self, type](bool completed) { self->_finish(type, completed, nullptr); });
            return true;
        }
    }
    return false;
}

// Common end of all choices. Cancel arrives with an empty type, not completed and without an
// error.
void TKActivityViewController::_finish(const TKActivityType& type, bool completed, std::shared_ptr<const BSError> error)
{
    auto self = std::static_pointer_cast<TKActivityViewController>(shared_from_this());
    // The outbox is this platform's own target: it says where the items went, or why not.
    std::shared_ptr<TKAlertController> report;
    if (type == TKActivityTypeSaveToOutbox) {
        report = error ? TKAlertController::alertControllerWithTitle(
                     kNotSavedTitle, error->localizedDescription(), TKAlertControllerStyleAlert)
                       : TKAlertController::alertControllerWithTitle(
                           kSavedTitle, "Saved in " + _lastFolder.string(), TKAlertControllerStyleAlert);
        report->addAction(TKAlertAction::actionWithTitle(kOKTitle, TKAlertActionStyleCancel, nullptr));
    }
    // Looked up before the dismissal, while this controller is still presented, and held weakly so
    // that waiting does not keep the presenter alive.
    std::weak_ptr<TKViewController> presenter = presentingViewController();
    dismissViewControllerAnimated(true, [self, type, completed, error, report, presenter] {
        // The report can only go up once the sheet is gone, and it belongs to the presenter, since
        // this controller is leaving the screen. It is presented before the completion handler
        // runs.
        if (auto shown = presenter.lock(); shown && report) shown->presentViewController(report, true);
        if (self->_completion) self->_completion(type, completed, {}, error);
    });
}

void TKActivityViewController::loadView()
{
    auto v = std::make_shared<TKView>(TKScreen::mainScreen()->bounds());
    v->setBackgroundColor(TKColor::colorWithWhite(0, 0.4));
    v->setAutoresizingMask(TKViewAutoresizingFlexibleWidth | TKViewAutoresizingFlexibleHeight);
    setView(v);
    _sheet = std::make_shared<TKView>();
    _sheet->setBackgroundColor(TKColor::colorWithWhite(0.97, 1));
    _sheet->layer().setCornerRadius(13);
    _sheet->setClipsToBounds(true);
    v->addSubview(_sheet);
    // The controller owns the sheet, the sheet its buttons and the buttons these closures; a
    // strong reference here would close a cycle and keep them all alive.
    std::weak_ptr<TKActivityViewController> weak
        = std::static_pointer_cast<TKActivityViewController>(shared_from_this());
    auto entries = _availableActivities();
    // An empty type marks the Cancel entry, which gets the bolder font and its title as key.
    entries.emplace_back("", kCancelTitle);
    for (auto& [type, title] : entries) {
        auto button = TKButton::buttonWithType(TKButtonTypeSystem);
        button->setTitle(title);
        button->titleLabel()->setFont(
            TKFont::systemFontOfSize(17, type.empty() ? TKFontWeightSemibold : TKFontWeightRegular));
        std::string key = type.empty() ? std::string(kCancelTitle) : type;
        button->addAction(
            [weak, key](const std::shared_ptr<TKControl>&) {
                if (auto sheet = weak.lock()) sheet->_chooseActivity(key);
            },
            TKControlEventTouchUpInside);
        _sheet->addSubview(button);
    }
}

// Stacks the buttons in rows of 50 and sets the sheet 8 from the sides and the bottom. In a view
// of 320 by 568 with two buttons, y ends at 100 and the sheet gets origin (8, 460) and size 304 by
// 100.
void TKActivityViewController::_viewDidLayout()
{
    auto v = viewIfLoaded();
    if (!v || !_sheet) return;
    TKRect b = v->bounds();
    double y = 0;
    for (auto& button : _sheet->subviews()) {
        button->setFrame({{0, y}, {b.size.width - 16, 50}});
        y += 50;
    }
    _sheet->setFrame({{8, b.size.height - y - 8}, {b.size.width - 16, y}});
}
