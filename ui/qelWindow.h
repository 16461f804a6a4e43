// The main window: menus, the entry list and one slot per command.
#pragma once

#include "ArchiveDirectory.h"

#include <QMainWindow>

class qelwidget;

class qelWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit qelWindow(QWidget* parent = nullptr, const char* name = nullptr,
                       Qt::WindowFlags flags = Qt::Window);
    ~qelWindow() override;

    qelwidget* entryList;
    ArchiveDirectory* archive;

protected slots:
    void createSelection();
    void deleteSelection();
    void extractSelection();
    void dumpSelection();
    void build();
    void selectAll();
    void selectNothing();
    void inverseSelection();
    void selectDataType(ui32 type);
    void selectDataType0();
    void selectDataType1();
    void selectDataType2();
    void selectDataType3();
    void selectDataType4();
    void selectDataType5();
    void selectDataType6();
    void selectDataType7();
    void selectDataType8();
    void selectDataType9();
    void selectDataType10();
    void selectDataType11();
    void selectDataType12();
    void selectDataType13();
    void selectDataType14();
    void selectDataType15();
    void selectDataType16();
    void selectDataType17();
    void selectDataType18();
    void selectDataType19();
    void selectPointer();
    void about();

private:
    void createMenus();
    // Applies rule to every entry of the open archive that has a row: the
    // entry's flag holds whether it is selected now, and the rule leaves the
    // state it shall have. The list changes in one step.
    template <typename Rule>
    void changeSelection(Rule rule);
};
