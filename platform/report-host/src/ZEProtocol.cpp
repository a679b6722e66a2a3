/*
 * Turns attachment lists into BSValue trees and back, and moves values over a descriptor as lines
 * of JSON. The sending side builds a tree with ZEAttachmentListRepresentation and hands a message
 * to ZESendMessage, which ends it with a newline. The receiving side calls ZEMessageReader::next
 * once per message; bytes read past a newline stay in the reader's buffer for the next call, so a
 * descriptor needs one reader for its whole life. ZEAttachmentListFromRepresentation then checks
 * the tree, and drops single bad entries without giving up the list.
 */
#include "ZEProtocol.h"

#include "BSOutsideText.h"
#include "ZEAttachmentGroup.h"
#include "ZEAttachmentItem.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A line longer than this is not a message of ours.
constexpr std::size_t kMaximumMessageBytes = 16 * 1024 * 1024;

BSValue itemRepresentation(const ZEAttachmentItem& item)
{
    BSValue value = BSValue::dictionary();
    value.set("kind", "item");
    value.set("path", item.pathURL().string());
    if (item.displayName()) {
        value.set("displayName", *item.displayName());
    }
    value.set("shouldCompress", item.shouldCompress());
    return value;
}

std::shared_ptr<ZEAttachmentItem> itemFromRepresentation(const BSValue& value, BSErrorRef* error)
{
    // Only absolute paths pass: a relative one would depend on the working directory of whoever
    // reads it. A missing shouldCompress counts as true.
    const auto path = value["path"].asString();
    if (value["kind"].stringValue() != "item" || !path || path->empty() || path->front() != '/') {
        ZESetError(error, ZEErrorCodeMalformed, "an attachment item without an absolute path");
        return nullptr;
    }
    auto item = ZEAttachmentItem::attachmentWithPathURL(*path);
    if (const auto displayName = value["displayName"].asString()) {
        item->setDisplayName(*displayName);
    }
    item->setShouldCompress(value["shouldCompress"].boolValue(true));
    return item;
}

} // namespace

// Null entries in a group are skipped, and so is an attachment that is neither an item nor a
// group; the result can be shorter than the input.
BSValue ZEAttachmentListRepresentation(const ZEAttachmentList& attachments)
{
    BSValue list = BSValue::array();
    for (const auto& attachment : attachments) {
        if (const auto* item = dynamic_cast<const ZEAttachmentItem*>(attachment.get())) {
            list.append(itemRepresentation(*item));
        } else if (const auto* group = dynamic_cast<const ZEAttachmentGroup*>(attachment.get())) {
            BSValue value = BSValue::dictionary();
            value.set("kind", "group");
            value.set("name", group->name());
            value.set("root", group->rootURL().string());
            BSValue items = BSValue::array();
            for (const auto& groupItem : group->attachmentItems()) {
                if (groupItem) {
                    items.append(itemRepresentation(*groupItem));
                }
            }
            value.set("items", std::move(items));
            list.append(std::move(value));
        }
    }
    return list;
}

// Gives nullopt and sets `error` only when the value is no list. A bad item or group costs that
// entry alone, with its reason added to `refused` if the caller passed one; a group whose items
// were all bad is still kept, empty.
std::optional<ZEAttachmentList> ZEAttachmentListFromRepresentation(
    const BSValue& value, BSErrorRef* error, std::vector<std::string>* refused)
{
    const auto* array = value.arrayPointer();
    if (array == nullptr) {
        ZESetError(error, ZEErrorCodeMalformed, "the attachments are not a list");
        return std::nullopt;
    }
    const auto refuse = [&](const std::string& why) {
        if (refused != nullptr) {
            refused->push_back(why);
        }
    };
    const auto take = [&](const BSValue& itemValue) {
        // The item's error goes into its own variable, not into the caller's `error`, which would
        // make a kept list look failed.
        BSErrorRef itemError;
        auto item = itemFromRepresentation(itemValue, &itemError);
        if (!item) {
            refuse(itemError->localizedDescription());
        }
        return item;
    };
    ZEAttachmentList attachments;
    for (std::size_t index = 0; index < value.size(); ++index) {
        const BSValue& element = value.at(index);
        const std::string kind = element["kind"].stringValue();
        if (kind == "item") {
            if (auto item = take(element)) {
                attachments.push_back(std::move(item));
            }
        } else if (kind == "group") {
            const auto name = element["name"].asString();
            const auto root = element["root"].asString();
            if (!name || !root || root->empty() || root->front() != '/') {
                refuse("an attachment group without a name or an absolute root");
                continue;
            }
            std::vector<std::shared_ptr<ZEAttachmentItem>> items;
            const BSValue& itemValues = element["items"];
            for (std::size_t itemIndex = 0; itemIndex < itemValues.size(); ++itemIndex) {
                if (auto item = take(itemValues.at(itemIndex))) {
                    items.push_back(std::move(item));
                }
            }
            attachments.push_back(ZEAttachmentGroup::createWithName(*name, *root, std::move(items)));
        } else {
            refuse("an attachment of unknown kind '" + kind + "'");
        }
    }
    return attachments;
}

std::string ZEEscapedText(const std::string& text) { return BSEscapedControlCharacters(text); }

bool ZESendMessage(int descriptor, const BSValue& message)
{
    auto json = message.toJSON();
    if (!json) {
        return false;
    }
    // next() splits at this newline; without it the peer would go on waiting for the end of the
    // message.
    json->push_back('\n');
    std::size_t sent = 0;
    while (sent < json->size()) {
        // A send may take part of the data: of 100 bytes, 60 may go first and the other 40 from
        // offset 60. MSG_NOSIGNAL turns a vanished peer into an EPIPE failure here, where a
        // SIGPIPE would end the process.
        const ssize_t written = ::send(descriptor, json->data() + sent, json->size() - sent, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        sent += static_cast<std::size_t>(written);
    }
    return true;
}

// An empty result has three meanings: `timedOut` is set, `error` is set, or neither, which is the
// end of the stream. A negative timeout waits without limit. A line already buffered is returned
// before the deadline is looked at, so even a timeout of 0 can deliver a message.
std::optional<BSValue> ZEMessageReader::next(double timeoutSeconds, bool* timedOut, BSErrorRef* error)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline
        = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    *timedOut = false;
    for (;;) {
        const auto newline = _buffer.find('\n');
        if (newline != std::string::npos) {
            const std::string line = _buffer.substr(0, newline);
            _buffer.erase(0, newline + 1);
            auto value = BSValue::fromJSON(line);
            if (!value || !value->isDictionary()) {
                ZESetError(error, ZEErrorCodeMalformed, "a message that is not a JSON object");
                return std::nullopt;
            }
            return value;
        }
        // Reached only without a newline in the buffer, so the buffer stays bounded: at most the
        // limit plus one 65536-byte chunk.
        if (_buffer.size() > kMaximumMessageBytes) {
            ZESetError(error, ZEErrorCodeMalformed, "a message longer than the protocol allows");
            return std::nullopt;
        }
        int waitMilliseconds = -1;
        if (timeoutSeconds >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                *timedOut = true;
                return std::nullopt;
            }
            // Capped at an hour to fit poll's int; with two hours left (7200000 ms) the first wait
            // is 3600000 ms and the loop goes round again.
            waitMilliseconds = static_cast<int>(std::min<long long>(left, 1000 * 60 * 60));
        }
        pollfd descriptor{_descriptor, POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, waitMilliseconds);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            ZESetError(error, ZEErrorCodeConnectionFailed, "the connection failed");
            return std::nullopt;
        }
        if (ready == 0) {
            continue; // the deadline check above ends the wait
        }
        char chunk[65536];
        const ssize_t received = ::read(_descriptor, chunk, sizeof chunk);
        if (received < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            if (errno == ECONNRESET) {
                return std::nullopt; // the peer went away without reading what it was sent
            }
            ZESetError(error, ZEErrorCodeConnectionFailed, "the connection failed");
            return std::nullopt;
        }
        if (received == 0) {
            return std::nullopt; // end of stream
        }
        _buffer.append(chunk, static_cast<std::size_t>(received));
    }
}
