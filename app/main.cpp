#include "qelWindow.h"

#include <QApplication>

using namespace qel;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Lets the desktop match the window to its menu entry and that entry's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.qel.Qel"));
    qelWindow window(nullptr, nullptr, Qt::Window);
    window.show();
    return application.exec();
}
