#pragma once

#include "ZEAttachment.h"
#include "ZEAttachmentItem.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Files that belong together: the host puts them in one folder named after the group, each at
// its path relative to the group's root.
class ZEAttachmentGroup final : public ZEAttachment {
public:
    [[nodiscard]] static std::shared_ptr<ZEAttachmentGroup> createWithName(std::string name,
        std::filesystem::path rootURL, std::vector<std::shared_ptr<ZEAttachmentItem>> attachmentItems);

    ZEAttachmentGroup(
        std::string name, std::filesystem::path rootURL, std::vector<std::shared_ptr<ZEAttachmentItem>> attachmentItems)
        : _name(std::move(name))
        , _rootURL(std::move(rootURL))
        , _attachmentItems(std::move(attachmentItems))
    {
    }

    [[nodiscard]] const std::string& name() const { return _name; }
    [[nodiscard]] const std::filesystem::path& rootURL() const { return _rootURL; }
    [[nodiscard]] const std::vector<std::shared_ptr<ZEAttachmentItem>>& attachmentItems() const
    {
        return _attachmentItems;
    }

private:
    std::string _name;
    std::filesystem::path _rootURL;
    std::vector<std::shared_ptr<ZEAttachmentItem>> _attachmentItems;
};
