#include "qelWindow.h"

void qelWindow::dumpSelection()
{
}
