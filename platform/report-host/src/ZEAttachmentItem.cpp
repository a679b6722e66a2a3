/*
 * Makes attachment items and groups as shared objects, moving the caller's arguments into them;
 * the group factory sits here beside the item's and checks nothing itself.
 */
#include "ZEAttachmentItem.h"

#include "ZEAttachmentGroup.h"

std::shared_ptr<ZEAttachmentItem> ZEAttachmentItem::attachmentWithPathURL(std::filesystem::path pathURL)
{
    return std::make_shared<ZEAttachmentItem>(std::move(pathURL));
}

std::shared_ptr<ZEAttachmentGroup> ZEAttachmentGroup::createWithName(
    std::string name, std::filesystem::path rootURL, std::vector<std::shared_ptr<ZEAttachmentItem>> attachmentItems)
{
    return std::make_shared<ZEAttachmentGroup>(std::move(name), std::move(rootURL), std::move(attachmentItems));
}
