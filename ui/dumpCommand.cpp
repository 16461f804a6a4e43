// File, "Dump the current file": writes the text report of the open
// archive's directory into a chosen directory.
#include "qelWindow.h"

#include "paths.h"

#include <QFileDialog>
#include <QMessageBox>

using namespace qel;

// A chosen directory too long for a prefix is reported like any other dump
// that could not be written.
void qelWindow::dumpSelection()
{
    if (!archive) {
        QMessageBox::warning(this, QStringLiteral("Nothing to extract"),
                             QStringLiteral("Open an h4r file first !"));
        return;
    }
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Where do you want to put the dump file"), QString(),
        QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return;
    const QByteArray prefix = directoryPrefix(chosen);
    if (!prefix.isEmpty() && archive->writeDump(prefix.constData()))
        QMessageBox::information(this, QStringLiteral("File dumped"), QStringLiteral("The file was dumped"));
    else
        QMessageBox::warning(this, QStringLiteral("File not dumped"),
                             QStringLiteral("Error during the dump of the file !"));
}
