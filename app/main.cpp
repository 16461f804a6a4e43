#include "qelWindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    qelWindow window(nullptr, nullptr, Qt::Window);
    window.show();
    return application.exec();
}
