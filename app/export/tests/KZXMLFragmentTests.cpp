/*
 * Checks that KZXMLFragment produces the same bytes as KZXMLTextWriter. The same elements are
 * written twice, once straight through the text writer and once into fragments whose text is
 * inserted with writeRaw, and the two finished files are compared as strings. The text writer's
 * file is the reference.
 */
#include "src/KZXMLFragment.h"

#include "BSTestSupport.h"
#include "src/KZXMLTextWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// The same elements through either writer.
template <class Writer> void KZWriteElements(Writer& w, const std::string& text)
{
    // Covers the shapes whose tags or indentation could differ: an element with only an attribute,
    // one with text, one with empty text, nested ones, and one with nothing at all.
    w.startElement("component");
    w.writeAttribute("classCode", "OBS");
    w.startElement("empty");
    w.writeAttribute("value", text);
    w.endElement();
    w.startElement("text");
    w.writeElement("sourceName", text);
    w.writeElement("none", std::string());
    w.startElement("metadataEntry");
    w.writeElement("key", "k");
    w.endElement();
    w.endElement();
    w.startElement("bare");
    w.endElement();
    w.endElement();
}

// A document with `depth` open elements holding the elements, through the text writer alone
// or with the elements as a fragment.
std::string KZDocument(const std::filesystem::path& path, int depth, const std::string& text, bool fragment)
{
    auto writer = KZXMLTextWriter::open(path.string());
    EXPECT_TRUE(writer);
    writer->startDocument("");
    for (int i = 0; i < depth; ++i) {
        writer->startElement("level");
        writer->startElement("before");
        writer->endElement();
    }
    // Two rounds also test the join where one fragment directly follows another.
    for (int round = 0; round < 2; ++round) {
        if (fragment) {
            // The fragment cannot see the writer's open elements, so it is told their number.
            KZXMLFragment elements(depth);
            KZWriteElements(elements, text);
            writer->writeRaw(elements.text());
        } else {
            KZWriteElements(*writer, text);
        }
    }
    if (fragment) {
        // Depth 7 gives six spaces and depth 1 gives none. The depth must be at least 1, or the
        // subtraction would turn into a huge size.
        writer->writeRaw(std::string(static_cast<size_t>(depth - 1), ' ')); // the end tag's indent
    }
    // Closes the innermost level only, so that "after" shows whether the writer carries on alike
    // after raw text.
    writer->endElement();
    writer->startElement("after");
    writer->endElement();
    EXPECT_TRUE(writer->endDocument());
    writer.reset();
    std::ifstream in(path);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace

TEST(KZXMLFragment, WritesTheTextWritersBytesForEveryKindOfText)
{
    BSTestTemporaryDirectory directory("kz-xml-fragment");
    // The NUL is appended as its own string because inside the literal it would end the text
    // early.
    const std::string texts[]
        = {"plain", "", "<a & b> \"quoted\" 'single'", "line\nbreak\ttab\rreturn", "72.5 µg Zoë", "日本 😀",
            "mmol<180.15588>/L", "bell\x07 nul" + std::string(1, '\0') + " \xFF \xE2\x82 \xED\xA0\x80 \xEF\xBF\xBF"};
    for (const int depth : {1, 7}) {
        for (const std::string& text : texts) {
            const std::string expected = KZDocument(directory.path() / "writer.xml", depth, text, false);
            const std::string actual = KZDocument(directory.path() / "fragment.xml", depth, text, true);
            EXPECT_EQ(actual, expected) << "depth " << depth << ", text " << text;
            // What XML cannot carry never reaches the file, through either writer.
            EXPECT_EQ(actual.find('\x07'), std::string::npos);
            EXPECT_EQ(actual.find('\0'), std::string::npos);
        }
    }
}
