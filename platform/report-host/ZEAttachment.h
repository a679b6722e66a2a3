#pragma once

#include <memory>
#include <vector>

// What an extension hands back: single files (ZEAttachmentItem) and named groups of files
// (ZEAttachmentGroup).
class ZEAttachment {
public:
    virtual ~ZEAttachment() = default;
};

using ZEAttachmentList = std::vector<std::shared_ptr<ZEAttachment>>;
