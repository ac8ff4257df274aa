#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glimmerfen"));
    QApplication::setOrganizationDomain(QStringLiteral("velmorra.com"));
    return 0;
}
