/*
 * Feeds short texts to looksLikeXcodeDump and compares its verdict with the one each row expects.
 * The row's name reaches the test output through PrintTo and CaseName, so a failure names the text
 * that was misjudged.
 */
#include "workspace/files/XcodeDump.h"
#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

struct DumpCase {
    const char *name;
    QString text;
    bool dump;
};

void PrintTo(const DumpCase &c, std::ostream *out)
{
    *out << c.name;
}

class XcodeDumpTest : public ::testing::TestWithParam<DumpCase>
{
};

} // namespace

TEST_P(XcodeDumpTest, TellsAnXcodeProjectFromDartSource)
{
    EXPECT_EQ(looksLikeXcodeDump(GetParam().text), GetParam().dump);
}

// Several rows differ from a neighbour in one condition. The header counts after blanks but not
// after code, archiveVersion needs the PBXBuildFile text with it, and PRODUCT_NAME needs its value
// in quotes.
INSTANTIATE_TEST_SUITE_P(
    Texts, XcodeDumpTest,
    ::testing::Values(
        DumpCase{"HeaderAfterBlanks", u"\n  // !$*UTF8*$!\n{\n"_s, true},
        DumpCase{"HeaderNotAtTheStart", u"void main() {}\n// !$*UTF8*$!"_s, false},
        DumpCase{"ArchiveVersionWithBuildFiles", u"archiveVersion = 1;\n/* PBXBuildFile section */"_s, true},
        DumpCase{"ArchiveVersionAlone", u"archiveVersion = 1;"_s, false},
        DumpCase{"PbxObjectWithInherited", u"isa = PBXProject; OTHER = \"$(inherited)\";"_s, true},
        DumpCase{"ProductName", u"PRODUCT_NAME = \"$(TARGET_NAME)\";"_s, true},
        DumpCase{"ProductNameWithoutQuotes", u"PRODUCT_NAME = $(TARGET_NAME);"_s, false},
        DumpCase{"LetterCaseCounts", u"ISA = PBX $(inherited)"_s, false},
        DumpCase{"DartSource", u"import 'package:flutter/material.dart';\nvoid main() => runApp(App());"_s, false},
        DumpCase{"Empty", QString(), false}),
    CaseName());
