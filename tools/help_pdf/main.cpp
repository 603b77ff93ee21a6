// Turns the help text (Markdown) into the PDF document the program opens with "Справка".
//   velk-help-pdf <input.md> <output.pdf>
// Runs without a display (QT_QPA_PLATFORM=offscreen).
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <cstdio>

namespace {

// Writes the message to stderr in the local 8-bit encoding and returns 1, so callers can return it
// directly as the exit status of main.
int Fail(const QString& text) {
  std::fprintf(stderr, "velk-help-pdf: %s\n", text.toLocal8Bit().constData());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The application object is created before fonts or the PDF writer are used.
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  // The first argument is the program name, so exactly two operands are expected.
  if (args.size() != 3) return Fail(QStringLiteral("usage: velk-help-pdf INPUT.md OUTPUT.pdf"));

  QFile input(args[1]);
  if (!input.open(QIODevice::ReadOnly)) return Fail(args[1] + QStringLiteral(": ") + input.errorString());

  QPdfWriter writer(args[2]);
  writer.setTitle(QStringLiteral("VELK-R7: руководство пользователя"));
  writer.setCreator(QStringLiteral("VELK-R7"));
  writer.setResolution(300);
  writer.setPageLayout(
      QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));

  QTextDocument document;
  document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));

  // The whole file is read and decoded as UTF-8; the default font set above applies to text
  // without explicit styling.
  document.setMarkdown(QString::fromUtf8(input.readAll()));
  // Lays the document out into A4 pages and writes them through the writer.
  document.print(&writer);
  return 0;
}
