/*
 * Checks the clinical document reader and the PDF generator built on it. A sample report is read
 * into header fields and section blocks, bad inputs must be refused with an exact reason, and a
 * lengthened report is turned into a PDF. That file is then examined from outside with the command
 * line tools pdfinfo, pdftotext and pdftoppm, which must be installed for the test to pass.
 */
#include "BSTestSupport.h"
#include "QSCDAPDFGenerator.h"
#include "QSError.h"
#include "src/QSCDADocumentRendering.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The tests compare against this text literally, so a change here has to be followed in the
// expected fields, block counts and first page words below.
const std::string kReport = R"(<?xml version="1.0" encoding="UTF-8"?>
<ClinicalDocument xmlns="urn:hl7-org:v3">
  <title>Visit Summary</title>
  <effectiveTime value="20251214103000+0000"/>
  <recordTarget><patientRole><patient><name><given>Alex</given><family>Morgan</family></name>
    <administrativeGenderCode code="F"/><birthTime value="19880514"/></patient></patientRole></recordTarget>
  <author><assignedAuthor><assignedPerson><name><prefix>Dr</prefix><given>Jo</given><family>Carter</family></name></assignedPerson></assignedAuthor></author>
  <custodian><assignedCustodian><representedCustodianOrganization><name>North Clinic</name></representedCustodianOrganization></assignedCustodian></custodian>
  <component><structuredBody>
    <component><section><title>Vital Signs</title><text><table><thead><tr><th>Measure</th><th>Value</th></tr></thead>
      <tbody><tr><td>Blood pressure</td><td>118/76 mmHg</td></tr><tr><td>Heart rate</td><td>68 /min</td></tr></tbody></table></text></section></component>
    <component><section><title>Plan</title><text><list><item>Continue the inhaler as needed.</item><item>Return in four weeks.</item></list>
      Loose words <content>inside</content> the text.</text></section></component>
  </structuredBody></component>
</ClinicalDocument>
)";

// Copies the characters without a terminator, so an empty string becomes empty data, as the first
// refusal case needs.
BSData bytes(const std::string& text) { return BSData(text.begin(), text.end()); }

// Returns what the command writes to standard output. The exit status is dropped and a pipe that
// cannot be opened gives an empty string, so callers judge the text alone; they add 2>&1 to see a
// tool's error message in a failed check.
std::string run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t read = 0;
        while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
        pclose(pipe);
    }
    return output;
}

} // namespace

TEST(QSCDADocumentContent, ReadsHeaderSectionsListsAndTables)
{
    BSErrorRef error;
    auto content = QSCDAReadDocumentContent(bytes(kReport), &error);
    // Stops the test here on failure, since the lines below dereference the content.
    ASSERT_TRUE(content) << (error ? error->description() : "");
    EXPECT_EQ(content->title, "Visit Summary");
    EXPECT_EQ(content->patientName, "Alex Morgan");
    EXPECT_EQ(content->patientBirthDate, "1988-05-14");
    EXPECT_EQ(content->patientGender, "Female");
    EXPECT_EQ(content->authorName, "Dr Jo Carter");
    EXPECT_EQ(content->custodianName, "North Clinic");
    // The seconds and the offset of the source's time stamp do not appear in the text.
    EXPECT_EQ(content->effectiveDate, "2025-12-14 10:30");
    ASSERT_EQ(content->sections.size(), 2u);
    const auto& vitals = content->sections[0].blocks;
    // The header row counts as a block too: one heading and two body rows make three, so the heart
    // rate row has index 2.
    ASSERT_EQ(vitals.size(), 3u);
    EXPECT_TRUE(vitals[0].heading);
    EXPECT_EQ(vitals[2].cells, (std::vector<std::string>{"Heart rate", "68 /min"}));
    const auto& plan = content->sections[1].blocks;
    // Two list items and the loose text after the list make three blocks. The loose text is joined
    // across the inline element and its line break and indentation are reduced to single blanks.
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[1].kind, QSCDADocumentContent::Block::ListItem);
    EXPECT_EQ(plan[2].cells.front(), "Loose words inside the text.");
}

TEST(QSCDADocumentContent, RefusesWhatIsNoClinicalDocument)
{
    const struct {
        std::string text;
        std::string reason; // the start of what follows "the clinical document cannot be read: "
    } cases[] = {
        {"", "it is empty"},
        {"<html/>", "its root element is not ClinicalDocument of namespace urn:hl7-org:v3"},
        {"<ClinicalDocument xmlns=\"urn:hl7-org:v3\"><title>", "malformed XML ("},
        {"<!DOCTYPE ClinicalDocument [<!ENTITY a \"x\">]><ClinicalDocument "
         "xmlns=\"urn:hl7-org:v3\"><title>&a;</title></ClinicalDocument>",
            "it declares a document type (DTDs and entities are not accepted)"},
    };
    for (const auto& testCase : cases) {
        // Declared inside the loop so that an error left by one case cannot satisfy the next.
        BSErrorRef error;
        EXPECT_FALSE(QSCDAReadDocumentContent(bytes(testCase.text), &error)) << testCase.text;
        // The error is dereferenced below, so a missing one ends the whole test, including the
        // cases still to come.
        ASSERT_NE(error, nullptr) << testCase.text;
        EXPECT_EQ(error->domain(), QSErrorDomain);
        EXPECT_EQ(error->code(), QSErrorCodeInvalidArgument);
        // rfind with position 0 can match at the very start only, which makes this a prefix test.
        // Text after the prefix is free, so "malformed XML (" accepts whatever detail the parser
        // adds.
        EXPECT_EQ(
            error->localizedDescription().rfind("the clinical document cannot be read: " + testCase.reason, 0), 0u)
            << error->localizedDescription();
    }
}

TEST(QSCDAPDFGenerator, WritesAReadablePDFWhoseFirstPageShowsTheDocument)
{
    BSTestTemporaryDirectory folder("qs-cda-pdf");
    QSCDAPDFGenerator generator;
    generator.setOutputDirectory(folder.path().string());
    // Enough sections for more than one page.
    std::string longReport = kReport;
    std::string more;
    // Forty short sections, numbered so that each differs.
    for (int i = 0; i < 40; ++i) {
        more += "<component><section><title>Note " + std::to_string(i)
            + "</title><text><paragraph>Follow-up paragraph number " + std::to_string(i)
            + " with enough words to wrap across the width of an A4 page at ten and a half "
              "points.</paragraph></text></section></component>";
    }
    // Inserting before the closing tag keeps the document well formed and puts the new sections
    // after the two original ones, which therefore stay on the first page.
    longReport.insert(longReport.find("</structuredBody>"), more);

    BSTestWaiter waiter;
    bool done = false;
    bool succeeded = false;
    std::optional<BSURL> url;
    generator.generatePDFForCDAXML(
        bytes(longReport), [&](bool success, const std::optional<BSURL>& fileURL, const BSErrorRef&) {
            // The result arrives through a callback, so it is stored through the waiter, with
            // `done` set last; the wait below ends on `done` and not on success, so a failure is
            // reported at once instead of as a timeout.
            waiter.update([&] {
                succeeded = success;
                url = fileURL;
                done = true;
            });
        });
    ASSERT_TRUE(waiter.waitUntil([&] { return done; }));
    ASSERT_TRUE(succeeded);
    ASSERT_TRUE(url);
    const std::string pdf = url->path();
    EXPECT_EQ(std::filesystem::path(pdf).parent_path(), folder.path());
    // Compares the whole permission mask, so the file must be readable and writable by its owner
    // and carry no other bit; 0644 would fail.
    EXPECT_EQ(std::filesystem::status(pdf).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // pdfinfo's fields, blanks collapsed.
    const std::string info = run("pdfinfo '" + pdf + "' 2>&1 | tr -s ' '");
    EXPECT_NE(info.find("Title: Visit Summary\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size: 595 x 842 pts (A4)\n"), std::string::npos) << info;
    // The line break is part of the search, so "Pages: 12" is not mistaken for one page. A failed
    // pdfinfo would also lack this text, but the two checks above catch that.
    EXPECT_EQ(info.find("Pages: 1\n"), std::string::npos) << info;

    // Limits the extraction to page one and writes it to standard output through the final dash.
    // The inhaler text comes from the second section, so both original sections have to fit on
    // that page.
    const std::string firstPage = run("pdftotext -f 1 -l 1 -layout '" + pdf + "' - 2>&1");
    for (const char* words : {"Visit Summary", "Alex Morgan", "Dr Jo Carter", "North Clinic", "Vital Signs",
             "118/76 mmHg", "Continue the inhaler", "Page 1"}) {
        EXPECT_NE(firstPage.find(words), std::string::npos) << words << " in\n" << firstPage;
    }
    // The first page as a picture, kept beside the PDF for a person to look at.
    const std::string png = (folder.path() / "page").string();
    ASSERT_EQ(std::system(("pdftoppm -png -r 50 -f 1 -l 1 -singlefile '" + pdf + "' '" + png + "'").c_str()), 0);
    // A rough lower bound on the picture's size, not a check of what it shows.
    EXPECT_GT(std::filesystem::file_size(png + ".png"), 5000u);
    // Copies the picture out only when the variable is set, replacing an earlier one at that path.
    if (const char* keep = std::getenv("QS_CDA_PDF_KEEP_PAGE"))
        std::filesystem::copy_file(png + ".png", keep, std::filesystem::copy_options::overwrite_existing);
}

// Calls the generating step directly, so the error can be checked without a callback or a waiter.
TEST(QSCDAPDFGenerator, ReportsAnUnreadableDocument)
{
    BSErrorRef error;
    QSCDAPDFGenerator generator;
    EXPECT_FALSE(generator._generatePDFFileForCDAXML(bytes("not xml"), &error));
    EXPECT_NE(error, nullptr);
}
