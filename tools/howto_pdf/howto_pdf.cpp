// Build-time tool: sets the how-to guide's Markdown text as a PDF.
//   howto_pdf <input.md> <output.pdf>
#include <QFile>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

// Reads the Markdown file whole, then lets a text document lay it out and paint it onto an A4 PDF
// writer, returning 2 for wrong usage and 1 for unreadable input.
int main(int argc, char* argv[]) {
    // No display is needed to lay out text.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Reads QT_QPA_PLATFORM while being constructed, so the variable must be set before this; it
    // also strips Qt's own options from argc and argv, so the count below sees only the remaining
    // arguments.
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: howto_pdf <input.md> <output.pdf>\n");
        return 2;
    }
    QFile input(QString::fromLocal8Bit(argv[1]));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QString text = QString::fromUtf8(input.readAll());

    QPdfWriter writer(QString::fromLocal8Bit(argv[2]));
    writer.setTitle(QStringLiteral("Glimmerfen \u2014 How-To Guide"));
    writer.setCreator(QStringLiteral("Glimmerfen"));
    // Dots per inch: the 170 mm between the side margins becomes about 2008 dots.
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                     QPageLayout::Millimeter));

    QTextDocument document;
    QFont font = document.defaultFont();
    font.setPointSizeF(11);
    document.setDefaultFont(font);
    document.setMarkdown(text);
    // No page size is set on the document, so print splits it to fit the writer's pages.
    document.print(&writer);
    return 0;
}
