#include "KZDataListHeaderView.h"

TKSize KZDataListHeaderView::sizeThatFits(TKSize size) const
{
    const TKSize fitted = TKTableViewHeaderFooterView::sizeThatFits(size);
    // The list's headers size themselves; a new size needs a new layout of the label.
    const_cast<KZDataListHeaderView*>(this)->setNeedsLayout();
    return fitted;
}
