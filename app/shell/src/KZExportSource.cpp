/*
 * Offers an export's URL and subject to the share sheet, using the same item as placeholder and as
 * final content, or an empty item when there is no URL.
 */
#include "KZExportSource.h"

TKActivityItem KZExportSource::activityViewControllerPlaceholderItem(TKActivityViewController&)
{
    return _url ? TKActivityItem(*_url) : TKActivityItem();
}

TKActivityItem KZExportSource::itemForActivityType(TKActivityViewController& controller, const TKActivityType&)
{
    return activityViewControllerPlaceholderItem(controller);
}

std::string KZExportSource::subjectForActivityType(TKActivityViewController&, const TKActivityType&)
{
    return _subject;
}
