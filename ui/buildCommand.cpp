#include "qelWindow.h"

void qelWindow::build()
{
}
