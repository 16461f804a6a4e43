#include "qelWindow.h"

void qelWindow::extractSelection()
{
}
