// The extension a name typed in a file dialog is given: a dot inside an object's name is no extension.
#include <gtest/gtest.h>

#include "base/FileSuffix.h"
#include "common/CaseNames.h"

namespace velk {
namespace {

using testing::NameFromLabel;

// One case: the path as the dialog returns it, the dialog's chosen extension without its dot, the
// extensions that count as already right, and the path expected back.
struct SuffixCase {
  const char* label;
  const char* typed;
  const char* defaultSuffix;
  QStringList own;
  const char* written;
};
// Shows a failing case by its label rather than by the bytes of the struct.
void PrintTo(const SuffixCase& c, std::ostream* os) {
  *os << c.label;
}

// Extension lists per dialog: a project, an export that may be CSV or XLSX, and a report.
const QStringList kProject{QStringLiteral("cdsm")};
const QStringList kExport{QStringLiteral("csv"), QStringLiteral("xlsx")};
const QStringList kPdf{QStringLiteral("pdf")};

class DefaultSuffixTest : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(DefaultSuffixTest, GivesTheDialogsExtensionToANameWithoutOneOfItsOwn) {
  const SuffixCase& c = GetParam();
  // A typed ending is kept only when it appears in own, in any case; otherwise the default is
  // appended.
  EXPECT_EQ(WithDefaultSuffix(QString::fromUtf8(c.typed), QString::fromUtf8(c.defaultSuffix), c.own),
            QString::fromUtf8(c.written));
}

// Edge cases: "/p/котёл." gains "cdsm" without a second dot, "/p/.cdsm" has no name before its dot
// and so gets the extension added, an empty path or a folder ending in '/' is left alone, and an
// empty default changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Names, DefaultSuffixTest,
    ::testing::Values(
        SuffixCase{"plain name", "/p/барабан", "cdsm", kProject, "/p/барабан.cdsm"},
        SuffixCase{"a dot inside the name is no extension", "/p/ДКВР-10 зав.4512 барабан", "cdsm", kProject,
                   "/p/ДКВР-10 зав.4512 барабан.cdsm"},
        SuffixCase{"a number after a dot is no extension", "/p/Линия 4.2", "cdsm", kProject, "/p/Линия 4.2.cdsm"},
        SuffixCase{"a dot in a folder's name", "/p/обследование.2024/котёл", "cdsm", kProject,
                   "/p/обследование.2024/котёл.cdsm"},
        SuffixCase{"the extension typed", "/p/ДКВР-10 зав.4512.cdsm", "cdsm", kProject, "/p/ДКВР-10 зав.4512.cdsm"},
        SuffixCase{"the extension typed in capitals", "/p/КОТЁЛ.CDSM", "cdsm", kProject, "/p/КОТЁЛ.CDSM"},
        SuffixCase{"the extension without a name is none", "/p/.cdsm", "cdsm", kProject, "/p/.cdsm.cdsm"},
        SuffixCase{"a name ending in a dot", "/p/котёл.", "cdsm", kProject, "/p/котёл.cdsm"},
        SuffixCase{"another program's extension", "/p/котёл.csv", "cdsm", kProject, "/p/котёл.csv.cdsm"},
        SuffixCase{"an export name with a dot", "/e/отчёт зав.4512", "csv", kExport, "/e/отчёт зав.4512.csv"},
        SuffixCase{"the export's other type kept", "/e/отчёт.xlsx", "csv", kExport, "/e/отчёт.xlsx"},
        SuffixCase{"the type chosen in the export dialog", "/e/отчёт зав.4512", "xlsx", kExport,
                   "/e/отчёт зав.4512.xlsx"},
        SuffixCase{"a PDF name with a dot", "/r/зав.4512 барабан", "pdf", kPdf, "/r/зав.4512 барабан.pdf"},
        SuffixCase{"a PDF name typed with another ending", "/r/зав.4512 барабан.csv", "pdf", kPdf,
                   "/r/зав.4512 барабан.csv.pdf"},
        SuffixCase{"nothing chosen", "", "cdsm", kProject, ""},
        SuffixCase{"a folder", "/p/обследования/", "cdsm", kProject, "/p/обследования/"},
        SuffixCase{"a dialog without a default", "/p/notes", "", kProject, "/p/notes"}),
    NameFromLabel<&SuffixCase::label>());

}  // namespace
}  // namespace velk
