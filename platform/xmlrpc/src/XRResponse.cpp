/*
 * Turns the XML text of an XML-RPC reply into an XRResponse, and ISO 8601 date text into a BSDate.
 * XRResponse::parse feeds the body to expat, whose callbacks drive a Parser that keeps one Frame
 * per open element. Text gathers in the innermost frame; when an element closes, its frame is
 * popped and its finished value moves up into the parent frame, until a value directly under param
 * or fault becomes the result. Scalars that cannot be read are marked invalid and dropped or
 * replaced by nil, while structural problems make the whole parse return nullopt.
 */
#include "XRResponse.h"

#include "BSBase64.h"

#include <expat.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

// Text made up only of blanks has no first non-blank character, so it returns early as an empty
// string; otherwise npos would reach substr as a start position.
std::string trimmed(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Succeeds only if the number takes up the whole text, so "12x" fails although from_chars alone
// would accept its first two digits.
bool readInt(std::string_view text, int& out)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// One open element of the reply.
struct Frame {
    std::string name;
    std::string text;
    BSValue value; // what a <value> (or a typed child) produced
    bool typed = false; // a <value> that had a typed child
    // Turns false when the typed child's text could not be read, for example <int>abc</int>;
    // deliver() then decides what the container gets instead.
    bool valid = true;
    BSValueDictionary members;
    // Filled on the "data" frame, then moved to the "array" frame when "data" closes.
    BSValueArray elements;
    std::string memberName;
    bool haveMemberValue = false;
    // Starts out true and is overwritten when the member's value arrives; an invalid value keeps
    // the member out of its struct.
    bool memberValid = true;
};

struct Parser {
    XML_Parser parser = nullptr;
    std::vector<Frame> stack;
    bool failed = false;
    bool sawResponse = false;
    bool fault = false;
    std::optional<BSValue> result;

    // XML_FALSE makes the stop final, so XML_Parse reports an error. Expat may still deliver a
    // callback or two after this, so the handlers must cope with being called once failed is set.
    void fail()
    {
        failed = true;
        XML_StopParser(parser, XML_FALSE);
    }

    void start(const char* name)
    {
        // An array level opens three elements (value, array, data) and so does a struct level
        // (value, struct, member), so four frames per level also leave room for the outer
        // wrappers. The check comes before the push and keeps a deeply nested reply from growing
        // the stack without bound.
        if (stack.size() >= size_t(XRResponse::kMaximumDepth) * 4) {
            fail();
            return;
        }
        if (stack.empty()) {
            if (std::strcmp(name, "methodResponse") != 0) {
                fail();
                return;
            }
            sawResponse = true;
        }
        if (std::strcmp(name, "fault") == 0) {
            fault = true;
        }
        Frame frame;
        frame.name = name;
        stack.push_back(std::move(frame));
    }

    // A finished value goes to its container: a member, an array, or the reply.
    void deliver(BSValue value, bool valid)
    {
        if (stack.empty()) {
            return;
        }
        // end() has already popped the finished element, so the top of the stack is its container.
        Frame& parent = stack.back();
        if (parent.name == "member") {
            parent.value = std::move(value);
            parent.haveMemberValue = true;
            parent.memberValid = valid;
        } else if (parent.name == "data") {
            // An unreadable element becomes nil rather than being skipped, so the elements after
            // it keep their index.
            parent.elements.push_back(valid ? std::move(value) : BSValue());
        } else if ((parent.name == "param" || parent.name == "fault") && !result) {
            // The first value wins: once result is set, the values of further params are ignored.
            result = valid ? std::move(value) : BSValue();
        }
    }

    void end(const char* name)
    {
        // Reached when start() refused the root element without pushing it and expat still reports
        // the end of an empty tag such as <html/>.
        if (stack.empty()) {
            fail();
            return;
        }
        // The frame is moved out before the pop because its children's results are still needed,
        // and the pop must come before deliver(), which treats the top of the stack as the parent.
        Frame frame = std::move(stack.back());
        stack.pop_back();
        if (frame.name != name) {
            fail();
            return;
        }
        Frame* parent = stack.empty() ? nullptr : &stack.back();
        const std::string type = frame.name;
        if (type == "value") {
            // Without a typed child the text itself is the value, read as a string, so <value> x
            // </value> gives "x". With one, the white space around the child is ignored.
            if (frame.typed) {
                deliver(std::move(frame.value), frame.valid);
            } else {
                deliver(BSValue(trimmed(frame.text)), true);
            }
            return;
        }
        if (type == "name" && parent && parent->name == "member") {
            parent->memberName = frame.text;
            return;
        }
        if (type == "member" && parent && parent->name == "struct") {
            // The member is stored only when it closes, so its name and value may arrive in either
            // order. One with no value or an unreadable value is left out of the struct.
            if (frame.haveMemberValue && frame.memberValid) {
                parent->members.set(frame.memberName, std::move(frame.value));
            }
            return;
        }
        if (type == "data" && parent && parent->name == "array") {
            parent->elements = std::move(frame.elements);
            return;
        }
        // Wrappers such as params and param end here, since only children of a value element
        // produce one.
        if (!parent || parent->name != "value") {
            return;
        }
        // A typed child of <value>.
        parent->typed = true;
        const std::string text = frame.text;
        // All three integer types are read into 64 bits, so 3000000000 is accepted even inside i4.
        // Trailing characters or a number beyond 64 bits make the value invalid.
        if (type == "i4" || type == "int" || type == "i8") {
            int64_t number = 0;
            const std::string digits = trimmed(text);
            auto [endPointer, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
            parent->valid = error == std::errc() && endPointer == digits.data() + digits.size();
            parent->value = number;
        } else if (type == "double") {
            const std::string digits = trimmed(text);
            double number = 0;
            auto [endPointer, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
            parent->valid = error == std::errc() && endPointer == digits.data() + digits.size();
            parent->value = number;
        } else if (type == "boolean") {
            // Only "1" counts as true; other text, including "true", gives a valid false.
            parent->value = trimmed(text) == "1";
        } else if (type == "string") {
            parent->value = trimmed(text);
        } else if (type == "base64") {
            auto bytes = BSBase64Decode(text);
            parent->valid = bytes.has_value();
            parent->value = bytes ? BSValue(std::move(*bytes)) : BSValue();
        } else if (type == "dateTime.iso8601") {
            auto date = XRParseDate(trimmed(text));
            parent->valid = date.has_value();
            parent->value = date ? BSValue(*date) : BSValue();
        } else if (type == "struct") {
            parent->value = BSValue(std::move(frame.members));
        } else if (type == "array") {
            parent->value = BSValue(std::move(frame.elements));
        } else if (type == "nil") {
            parent->value = BSValue();
        } else {
            // An unknown type name is not an error: its trimmed text is kept as a string.
            parent->value = trimmed(text);
        }
    }

    // Expat may split one run of text over several calls, so each piece is appended and nothing is
    // interpreted until the element closes.
    void characters(const char* data, int length)
    {
        if (!stack.empty()) {
            stack.back().text.append(data, size_t(length));
        }
    }
};

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char**) { static_cast<Parser*>(user)->start(name); }

void XMLCALL onEnd(void* user, const XML_Char* name) { static_cast<Parser*>(user)->end(name); }

void XMLCALL onCharacters(void* user, const XML_Char* data, int length)
{
    static_cast<Parser*>(user)->characters(data, length);
}

// Called at the start of a DOCTYPE, before its declarations are read, so a reply that has one is
// refused before it can define entities.
void XMLCALL onDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<Parser*>(user)->fail();
}

void XMLCALL onEntity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
    const XML_Char*, const XML_Char*)
{
    static_cast<Parser*>(user)->fail();
}

} // namespace

std::optional<XRResponse> XRResponse::parse(std::string_view body)
{
    // XML_Parse takes its length as an int, so this limit must stay within the range of int for
    // the cast below to hold.
    if (body.size() > kMaximumBodySize) {
        return std::nullopt;
    }
    Parser state;
    // Naming the encoding here overrides the one given in the document's own XML declaration.
    state.parser = XML_ParserCreate("UTF-8");
    if (!state.parser) {
        return std::nullopt;
    }
    // The handlers get a pointer to this local object, which is enough because they run only
    // inside the XML_Parse call below.
    XML_SetUserData(state.parser, &state);
    XML_SetElementHandler(state.parser, onStart, onEnd);
    XML_SetCharacterDataHandler(state.parser, onCharacters);
    XML_SetStartDoctypeDeclHandler(state.parser, onDoctype);
    XML_SetEntityDeclHandler(state.parser, onEntity);
    // XML_TRUE marks this as the last piece of input, so a body that ends with elements still open
    // is a parse error.
    const bool parsed = XML_Parse(state.parser, body.data(), int(body.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(state.parser);
    if (!parsed || state.failed || !state.sawResponse || !state.stack.empty() || !state.result) {
        return std::nullopt;
    }
    // A fault must carry a struct; <fault><value><i4>1</i4></value></fault> is refused here, as is
    // a fault whose value was unreadable and became nil.
    if (state.fault && !state.result->dictionaryPointer()) {
        return std::nullopt;
    }
    return XRResponse(state.fault, std::move(*state.result));
}

// Accepts the date with or without dashes, then a time with colons, then an optional Z or offset;
// without a zone the time is taken as UTC. Text left over after the zone makes it fail.
std::optional<BSDate> XRParseDate(std::string_view text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    size_t position = 0;
    auto number = [&](size_t digits, int& out) {
        if (position + digits > text.size()) {
            return false;
        }
        // The digits are checked first because from_chars would also accept a minus sign, letting
        // "-5" pass as a two-digit field.
        for (size_t i = 0; i < digits; ++i) {
            if (text[position + i] < '0' || text[position + i] > '9') {
                return false;
            }
        }
        const bool ok = readInt(text.substr(position, digits), out);
        position += digits;
        return ok;
    };
    // Moves on only when the character matches, so the same helper serves for required and for
    // optional characters.
    auto literal = [&](char c) {
        if (position < text.size() && text[position] == c) {
            ++position;
            return true;
        }
        return false;
    };
    if (!number(4, year)) {
        return std::nullopt;
    }
    // The first dash decides the form: "2016-03-05" and "20160305" pass, but "2016-0305" fails for
    // want of the second dash.
    const bool dashed = literal('-');
    if (!number(2, month) || (dashed && !literal('-')) || !number(2, day) || !literal('T') || !number(2, hour)
        || !literal(':') || !number(2, minute) || !literal(':') || !number(2, second)) {
        return std::nullopt;
    }
    int offsetSeconds = 0;
    if (position < text.size()) {
        if (literal('Z')) {
        } else if (text[position] == '+' || text[position] == '-') {
            const int sign = text[position] == '-' ? -1 : 1;
            ++position;
            int hours = 0, minutes = 0;
            if (!number(2, hours)) {
                return std::nullopt;
            }
            // The result is ignored on purpose, since the colon is optional: "+01:00" and "+0100"
            // mean the same.
            literal(':');
            if (!number(2, minutes)) {
                return std::nullopt;
            }
            offsetSeconds = sign * (hours * 3600 + minutes * 60);
        } else {
            return std::nullopt;
        }
        if (position != text.size()) {
            return std::nullopt;
        }
    }
    using namespace std::chrono;
    const year_month_day ymd{
        std::chrono::year(year), std::chrono::month(unsigned(month)), std::chrono::day(unsigned(day))};
    // ok() refuses dates that do not exist, such as 30 February. Second 60 is let through for leap
    // seconds and counts as the first second of the next minute.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    // The offset is subtracted to get UTC. For 2016-03-05T15:07:09+01:00, 16865 days give
    // 1457136000, the time adds 54429 and the offset takes away 3600, which makes 1457186829, the
    // same instant as 14:07:09Z.
    const double unixSeconds = double(sys_days(ymd).time_since_epoch().count()) * 86400.0 + hour * 3600 + minute * 60
        + second - offsetSeconds;
    return BSDate::dateWithTimeIntervalSince1970(unixSeconds);
}
