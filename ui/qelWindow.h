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
    qel::ArchiveDirectory* archive;

protected slots:
    // Each slot is one menu entry, named here as "Menu > Entry".
    void createSelection();   // File > Open a h4r file
    void deleteSelection();   // File > Close the current file
    void extractSelection();  // Options > Extract selected files
    void dumpSelection();     // Options > Dump the current file
    void build();             // Options > Build a h4l file
    void selectAll();         // Selection > Select all
    void selectNothing();     // Selection > Select nothing
    void inverseSelection();  // Selection > Inverse selection
    // Adds the entries of the type to the selection; the twenty slots
    // below call it.
    void selectDataType(qel::ui32 type);
    void selectDataType0();   // Selection > Select unknown
    void selectDataType1();   // Selection > Select actor_sequence
    void selectDataType2();   // Selection > Select adv_actor
    void selectDataType3();   // Selection > Select adv_object
    void selectDataType4();   // Selection > Select animation
    void selectDataType5();   // Selection > Select battlefield_preset_map
    void selectDataType6();   // Selection > Select bitmap_raw
    void selectDataType7();   // Selection > Select bink
    void selectDataType8();   // Selection > Select castle
    void selectDataType9();   // Selection > Select combat_actor
    void selectDataType10();  // Selection > Select combat_header_table_cache
    void selectDataType11();  // Selection > Select combat_object
    void selectDataType12();  // Selection > Select font
    void selectDataType13();  // Selection > Select game_maps
    void selectDataType14();  // Selection > Select layers
    void selectDataType15();  // Selection > Select sound
    void selectDataType16();  // Selection > Select strings
    void selectDataType17();  // Selection > Select table
    void selectDataType18();  // Selection > Select terrain
    void selectDataType19();  // Selection > Select transition
    void selectPointer();     // Selection > Select pointers
    void about();             // About > About

private:
    void createMenus();
    // Applies rule to every entry of the open archive that has a row: the
    // entry's flag holds whether it is selected now, and the rule leaves the
    // state it shall have. The list changes in one step.
    template <typename Rule>
    void changeSelection(Rule rule);
};
