/*
 * Shows store applications as a horizontally scrolling row under a header in a table cell, for one
 * data unit or one category. The cell listens for store data notifications, keeps the items meant
 * for its own subject and reloads the collection view, whose data source and delegate it is. Each
 * item cell shows a record at once with a default icon, and the real icon follows when it has
 * loaded. Instances come from the two create functions, because the setup registers weak
 * references to the cell and so needs it to be owned by a shared_ptr first. A tap is passed on to
 * the delegate as a store identifier.
 */
#include "KZAppSwooshTableViewCell.h"

#include "BSStringWithFormat.h"
#include "BSURL.h"
#include "DQQueue.h"
#include "KZShellBundle.h"
#include "KZStoreDataProvider.h"
#include "QSAppImageManager.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKImage.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKScreen.h"
#include "TKView.h"

#include <algorithm>

// --- KZAppCollectionViewCell ---

KZAppCollectionViewCell::KZAppCollectionViewCell(std::string reuseIdentifier)
    : TKCollectionViewCell(std::move(reuseIdentifier))
    , _titleLabel(std::make_shared<TKLabel>())
    , _categoryLabel(std::make_shared<TKLabel>())
    , _priceLabel(std::make_shared<TKLabel>())
    , _icon(std::make_shared<TKImageView>())
{
    for (const auto& label : {_titleLabel, _categoryLabel, _priceLabel}) {
        label->setFont(TKFont::systemFontOfSize(10));
        label->setBackgroundColor(TKColor::clearColor());
    }
    _titleLabel->setTextColor(TKColor::blackColor());
    _categoryLabel->setTextColor(TKColor::colorWithWhite(0.6, 1));
    _priceLabel->setTextColor(TKColor::colorWithWhite(0.6, 1));
    _icon->setContentMode(TKViewContentModeScaleAspectFit);
}

void KZAppCollectionViewCell::layoutSubviews()
{
    TKCollectionViewCell::layoutSubviews();
    auto content = contentView();
    for (const auto& view :
        std::initializer_list<std::shared_ptr<TKView>>{_icon, _titleLabel, _categoryLabel, _priceLabel}) {
        // The views are added on the first layout pass; the superview check keeps later passes
        // from adding them again.
        if (!view->superview()) content->addSubview(view);
    }
    const TKRect b = content->bounds();
    // Baselines 42, 29 and 16 points above the bottom; the icon fills the rest from 16 points down.
    const TKFloat lineHeight = 13;
    // The 74 points are the 16 above the icon and 58 below it. In a cell 60 wide and 134 high the
    // side is 60, so the icon ends at 76 and the title starts at 82. The lower bound of 0 prevents
    // a negative size in cells under 74 points high.
    const TKFloat iconSide = std::max<TKFloat>(0, std::min(b.size.width, b.size.height - 74));
    _icon->setFrame({{b.size.width / 2 - iconSide / 2, 16}, {iconSide, iconSide}});
    // Each label reaches 3 points below its baseline to leave room for descenders. At a height of
    // 134 the title's baseline is at 92 and its frame runs from 82 to 95.
    _titleLabel->setFrame({{0, b.size.height - 42 - lineHeight + 3}, {b.size.width, lineHeight}});
    _categoryLabel->setFrame({{0, b.size.height - 29 - lineHeight + 3}, {b.size.width, lineHeight}});
    _priceLabel->setFrame({{0, b.size.height - 16 - lineHeight + 3}, {b.size.width, lineHeight}});
}

void KZAppCollectionViewCell::setStoreData(const std::optional<BSValue>& record)
{
    // An unchanged record costs no new layout. The stored record is also what a late icon answer
    // is compared with in cellForItemAtIndexPath.
    if (record == _storeData) return;
    _storeData = record;
    _titleLabel->setText(record ? qs_title(*record) : std::string());
    _categoryLabel->setTextColor(TKColor::colorWithWhite(0.6, 1));
    // Only the first genre is shown, and the label stays empty when the record has none.
    const auto genres = record ? qs_categories(*record) : std::vector<std::string>{};
    _categoryLabel->setText(genres.empty() ? std::string() : genres.front());
    // An installed application shows the installed text in place of its price.
    _priceLabel->setText(!record      ? std::string()
            : qs_isInstalled(*record) ? KZLocalizedString("APP_ALREADY_INSTALLED")
                                      : qs_priceFormatted(*record));
    setNeedsLayout();
}

void KZAppCollectionViewCell::setImage(const std::shared_ptr<TKImage>& image, bool animated)
{
    // The same image again is ignored, so a repeated call does not make the icon blink or fade a
    // second time.
    if (image == _icon->image()) return;
    _icon->setAlpha(0);
    _icon->setImage(image);
    if (animated) {
        // The animation block holds the image view, not the cell, so it stays valid if the cell
        // goes away first.
        auto icon = _icon;
        TKView::animateWithDuration(0.3, [icon] { icon->setAlpha(1); });
    } else {
        _icon->setAlpha(1);
    }
}

void KZAppCollectionViewCell::prepareForReuse()
{
    TKCollectionViewCell::prepareForReuse();
    // Icon and record are both cleared. The missing record makes an icon still loading for the old
    // one fail its check, and the next setImage call with an image makes the icon visible again.
    _icon->setAlpha(0);
    _icon->setImage(nullptr);
    setStoreData(std::nullopt);
}

// --- _KZAppsFlowLayout ---

_KZAppsFlowLayout::_KZAppsFlowLayout()
{
    setScrollDirection(TKCollectionViewScrollDirectionHorizontal);
    // A starting value; refreshMarginConstraints replaces it with a margin on both sides.
    setSectionInset({0, 16, 0, 0});
    setMinimumInteritemSpacing(15);
}

// Moves the place where scrolling would stop to the edge of an item. It adds up item widths and
// spacing until it finds the item that contains the target, then picks that item's start or the
// next one's. With items 60 wide and 15 apart the starts are 0, 75 and 150: a target of 80 becomes
// 150 when flicked forward, and 75 when flicked back or released at rest. The section inset is not
// counted, so that margin stays visible before the item.
TKPoint _KZAppsFlowLayout::targetContentOffsetForProposedContentOffset(TKPoint proposed, TKPoint velocity) const
{
    TKPoint target = TKCollectionViewFlowLayout::targetContentOffsetForProposedContentOffset(proposed, velocity);
    auto view = collectionView();
    if ((!_snapsToItemBoundaries && !_snapsToItemCenters) || !view) return target;
    auto delegate = view->collectionDelegate();
    if (!delegate) return target;
    const TKFloat spacing = minimumInteritemSpacing();
    TKFloat width = view->frame().size.width * 2;
    for (int64_t section = 0; section < view->numberOfSections(); ++section) {
        TKFloat x = 0;
        for (int64_t item = 0; item < view->numberOfItemsInSection(section); ++item) {
            // The delegate takes a non-const layout while this method is const, hence the cast.
            // Without a size for an item the walk cannot go on, and the target is returned as it
            // stands.
            auto size = delegate->sizeForItemAtIndexPath(
                *view, const_cast<_KZAppsFlowLayout&>(*this), TKIndexPath::forItem(item, section));
            if (!size) return target;
            width = size->width;
            if (x < target.x && target.x < x + width) {
                if (velocity.x > 0) {
                    target.x = x + width + spacing;
                } else if (velocity.x < 0) {
                    target.x = x;
                } else {
                    // At rest the nearer half decides: for a width of 60, a target 29 points into
                    // the item goes back to its start and one 30 points in goes on to the next.
                    target.x = target.x - x < width / 2 ? x : x + width + spacing;
                }
                break;
            }
            x += width + spacing;
        }
    }
    if (_snapsToItemCenters) {
        // Shifts the stop so that the item sits in the middle: with a view 320 wide and an item 60
        // wide the offset drops by 130, so 150 becomes 20. The next line keeps the first items
        // from being pulled past the left end.
        target.x -= (view->frame().size.width - width) / 2;
        target.x = std::max(target.x, -view->contentInset().left);
    }
    return target;
}

// --- KZAppSwooshTableViewCell ---

KZAppSwooshTableViewCell::KZAppSwooshTableViewCell(uint64_t displayMode, std::string reuseIdentifier)
    : TKTableViewCell(TKTableViewCellStyleDefault, std::move(reuseIdentifier))
    , _displayMode(displayMode)
    , _headerLabel(std::make_shared<TKLabel>())
    , _flowLayout(std::make_shared<_KZAppsFlowLayout>())
{
}

std::shared_ptr<KZAppSwooshTableViewCell> KZAppSwooshTableViewCell::createWithDataUnit(
    QSDataUnitRef dataUnit, const std::string& reuseIdentifier)
{
    // Mode 1 is a data unit and mode 0 a category. The subject is set before _setUpAfterInit
    // because the header text is made from it.
    std::shared_ptr<KZAppSwooshTableViewCell> cell(new KZAppSwooshTableViewCell(1, reuseIdentifier));
    cell->_dataUnit = std::move(dataUnit);
    cell->_setUpAfterInit();
    return cell;
}

std::shared_ptr<KZAppSwooshTableViewCell> KZAppSwooshTableViewCell::createWithCategory(
    QSDataCategoryRef category, const std::string& reuseIdentifier)
{
    std::shared_ptr<KZAppSwooshTableViewCell> cell(new KZAppSwooshTableViewCell(0, reuseIdentifier));
    cell->_category = std::move(category);
    cell->_setUpAfterInit();
    return cell;
}

KZAppSwooshTableViewCell::~KZAppSwooshTableViewCell()
{
    // The observer is unset if _setUpAfterInit never ran.
    if (_storeDataObserver) BSNotificationCenter::defaultCenter().removeObserver(_storeDataObserver);
}

void KZAppSwooshTableViewCell::_setUpAfterInit()
{
    // In a constructor weak_from_this would still be empty, and the notification block would never
    // find its cell. Being weak, the reference also lets the cell be destroyed while it is
    // registered.
    std::weak_ptr<TKView> weakSelf = weak_from_this();
    _storeDataObserver = BSNotificationCenter::defaultCenter().addWeakObserver(weakSelf,
        KZStoreDataProviderReceivedStoreData, nullptr, DQQueue::main(), [weakSelf](const BSNotification& notification) {
            if (auto self = std::static_pointer_cast<KZAppSwooshTableViewCell>(weakSelf.lock()))
                self->updateStoreData(notification);
        });
    setSelectionStyle(TKTableViewCellSelectionStyleNone);
    _headerLabel->setFont(_headerLabelFont());
    _headerLabel->setTextColor(TKColor::blackColor());
    _headerLabel->setBackgroundColor(TKColor::clearColor());
    _headerLabel->setAdjustsFontSizeToFitWidth(true);
    _headerLabel->setMinimumScaleFactor(0.8);
    // A data unit gets a one-line header that shrinks to 0.8 of its size if needed. A category
    // gets no text here, since that comes through setHeaderText, and may use as many lines as it
    // takes.
    if (_displayMode == 1 && _dataUnit) {
        _headerLabel->setNumberOfLines(1);
        _headerLabel->setText(
            BSStringWithFormat(KZLocalizedString("APP_SECTION_HEADER %@"), _dataUnit->titleEmbeddedDisplayName()));
    } else {
        _headerLabel->setNumberOfLines(0);
    }
    _flowLayout->setSnapsToItemBoundaries(true);
    _collectionView = std::make_shared<TKCollectionView>(TKRectZero, _flowLayout);
    _collectionView->setBackgroundColor(TKColor::clearColor());
    _collectionView->setShowsHorizontalScrollIndicator(false);
    _collectionView->setShowsVerticalScrollIndicator(false);
    _collectionView->registerClass<KZAppCollectionViewCell>(KZAppCollectionViewCell::reuseIdentifierName());
    auto self = std::static_pointer_cast<KZAppSwooshTableViewCell>(shared_from_this());
    _collectionView->setDataSource(std::static_pointer_cast<TKCollectionViewDataSource>(self));
    _collectionView->setDelegate(std::static_pointer_cast<TKCollectionViewDelegate>(self));
    contentView()->addSubview(_headerLabel);
    contentView()->addSubview(_collectionView);
}

std::shared_ptr<TKFont> KZAppSwooshTableViewCell::_headerLabelFont()
{
    return TKFont::preferredFontForTextStyle(TKFontTextStyleSubheadline);
}

void KZAppSwooshTableViewCell::contentSizeDidChange()
{
    // The font is fetched again because a font object keeps the size it had when it was made. The
    // header offset reads the new size too, so the row moves with the text.
    _headerLabel->setFont(_headerLabelFont());
    setNeedsLayout();
}

void KZAppSwooshTableViewCell::refreshMarginConstraints()
{
    const TKFloat margin = 16;
    _flowLayout->setSectionInset({0, margin, 0, margin});
    setSeparatorInset({0, margin, 0, 0});
}

TKSize KZAppSwooshTableViewCell::_iconSize()
{
    // The platform's application icon (60 points) at the main screen's scale, in points.
    static const TKSize size{60, 60};
    return size;
}

TKFloat KZAppSwooshTableViewCell::_headerBaselineOffsetFromTop() const
{
    // The offsets are meant for a 15-point header font and grow with it: at 18 points the factor
    // is 1.2, which turns 48 into 57.6 and 20 into 24.
    const double scale = _headerLabelFont()->pointSize() / 15.0;
    return (_displayMode == 1 ? 48 : 20) * scale;
}

TKFloat KZAppSwooshTableViewCell::contentHeight() const
{
    // Built from the same two measures as layoutSubviews, so a change to either layout has to be
    // made in both places.
    return _headerBaselineOffsetFromTop() + KZAppCollectionViewCell::heightWithIconSize(_iconSize());
}

TKSize KZAppSwooshTableViewCell::sizeThatFits(TKSize size) const { return {size.width, contentHeight()}; }

void KZAppSwooshTableViewCell::layoutSubviews()
{
    TKTableViewCell::layoutSubviews();
    const TKRect b = contentView()->bounds();
    const TKFloat margin = 16;
    const TKFloat baseline = _headerBaselineOffsetFromTop();
    const TKSize header = _headerLabel->sizeThatFits({b.size.width - 2 * margin, 0});
    // The header ends 4 points below its baseline and grows upwards: with a baseline of 48 and a
    // height of 18 it runs from 34 to 52, where the collection view begins.
    _headerLabel->setFrame({{margin, baseline - header.height + 4}, {b.size.width - 2 * margin, header.height}});
    const TKFloat height = KZAppCollectionViewCell::heightWithIconSize(_iconSize());
    // The row spans the full width so that items can scroll through the margins, which come from
    // the section inset. Its height takes up the space left but never falls below one item.
    _collectionView->setFrame(
        {{0, baseline + 4}, {b.size.width, std::max<TKFloat>(height, b.size.height - baseline - 4)}});
    refreshMarginConstraints();
}

void KZAppSwooshTableViewCell::setHeaderText(const std::string& text)
{
    _headerText = text;
    _headerLabel->setText(text);
    setNeedsLayout();
}

void KZAppSwooshTableViewCell::setStoreItems(const std::vector<BSValue>& items)
{
    // A list equal to the one kept leaves the row alone and does not reload it.
    if (items == _storeItems) return;
    // Keeps at most the first 20 items: 35 become 20, while 7 stay 7. The minimum also keeps the
    // end iterator inside a shorter list.
    _storeItems.assign(items.begin(), items.begin() + std::min<size_t>(items.size(), 20));
    ++_reloads;
    _collectionView->reloadData();
    // In right-to-left layouts the row is brought to its first item after the reload. The check
    // for an empty list is needed because item 0 must exist to be scrolled to.
    if (!_storeItems.empty() && effectiveUserInterfaceLayoutDirection() == TKUserInterfaceLayoutDirectionRightToLeft) {
        _collectionView->scrollToItemAtIndexPath(
            TKIndexPath::forItem(0, 0), TKCollectionViewScrollPositionCenteredHorizontally, false);
    }
}

// Gives the identifier that ties a notification to this cell, or nothing when the cell has no
// subject; updateStoreData then ignores every notification.
std::optional<std::string> KZAppSwooshTableViewCell::_storeDetailIdentifier() const
{
    if (_displayMode == 1 && _dataUnit) return KZStoreDataProvider::typeIdentifierForQSDataUnit(*_dataUnit);
    if (_displayMode == 0 && _category) return KZStoreDataProvider::typeIdentifierForQSDataCategory(*_category);
    return std::nullopt;
}

void KZAppSwooshTableViewCell::updateStoreData(const BSNotification& notification)
{
    const auto identifier = _storeDetailIdentifier();
    // The observer is registered without a sender, so the cell also hears of data meant for other
    // cells and must compare identifiers.
    if (!identifier || notification.userInfo().get(KZStoreDataProviderTypeIdentifier).stringValue() != *identifier)
        return;
    std::vector<BSValue> items;
    // A matching notification without a list leaves the items empty, which clears the row.
    if (const auto* list = notification.userInfo().get(KZStoreDataProviderStoreData).arrayPointer())
        items.assign(list->begin(), list->end());
    setStoreItems(items);
}

int64_t KZAppSwooshTableViewCell::numberOfItemsInSection(TKCollectionView&, int64_t)
{
    return int64_t(_storeItems.size());
}

TKCollectionViewCellRef KZAppSwooshTableViewCell::cellForItemAtIndexPath(
    TKCollectionView& collectionView, const TKIndexPath& indexPath)
{
    auto cell
        = std::dynamic_pointer_cast<KZAppCollectionViewCell>(collectionView.dequeueReusableCellWithReuseIdentifier(
            KZAppCollectionViewCell::reuseIdentifierName(), indexPath));
    // An index past the end of the list gets the dequeued cell back without a record.
    if (!cell || indexPath.item() >= int64_t(_storeItems.size())) return cell;
    const BSValue record = _storeItems[indexPath.item()];
    cell->setStoreData(record);
    auto images = QSAppImageManager::sharedImageManager();
    // The default icon goes in at once and without a fade, and it stays if the record has no
    // usable image address or the load fails.
    cell->setImage(images->defaultAppIcon(), false);
    // The width is in pixels: 60 points at a scale of 2 ask for an image 120 wide, and at 3 for
    // one 180 wide.
    const double width = _iconSize().width * TKScreen::mainScreen()->scale();
    const auto url = qs_bestImageURLForWidth(record, width);
    auto parsed = url ? BSURL::URLWithString(*url) : std::nullopt;
    if (!parsed) return cell;
    // A running load does not keep the cell alive.
    std::weak_ptr<KZAppCollectionViewCell> weakCell = cell;
    images->loadAppImageAtURL(*parsed,
        [weakCell, url, width](
            const std::shared_ptr<TKImage>& image, bool fromCache, bool loaded, const BSErrorRef& error) {
            auto shown = weakCell.lock();
            // A late answer for a recycled cell is dropped.
            if (!shown || error || !loaded || !shown->storeData()
                || qs_bestImageURLForWidth(*shown->storeData(), width) != url)
                return;
            // An image from the cache appears immediately; one that had to be loaded fades in over
            // the default icon.
            shown->setImage(image, !fromCache);
        });
    return cell;
}

std::optional<TKSize> KZAppSwooshTableViewCell::sizeForItemAtIndexPath(
    TKCollectionView&, TKCollectionViewLayout&, const TKIndexPath&)
{
    // The layout's snapping also asks for this size, so stops and drawn items agree.
    return TKSize{_iconSize().width, KZAppCollectionViewCell::heightWithIconSize(_iconSize())};
}

void KZAppSwooshTableViewCell::didSelectItemAtIndexPath(TKCollectionView& collectionView, const TKIndexPath& indexPath)
{
    if (indexPath.item() < int64_t(_storeItems.size())) {
        // The delegate is held weakly; if it has gone, the tap only clears the selection below.
        if (auto delegate = _delegate.lock())
            delegate->showStorePageWithStoreID(*this, qs_storeID(_storeItems[indexPath.item()]));
    }
    collectionView.deselectItemAtIndexPath(indexPath, false);
}
