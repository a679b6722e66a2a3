#include "KZExportSource.h"

TKActivityItem KZExportSource::activityViewControllerPlaceholderItem(TKActivityViewController&)
{
    return _url;
}

TKActivityItem KZExportSource::itemForActivityType(TKActivityViewController&, const TKActivityType&)
{
    return _url;
}

std::string KZExportSource::subjectForActivityType(TKActivityViewController&, const TKActivityType&)
{
    return _subject;
}
