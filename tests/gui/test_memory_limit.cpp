// Open and Build when the memory cannot hold the entries of an archive or a
// list: the window shows its fixed warnings. The process's address space is
// bounded (RLIMIT_AS) from the moment the file is chosen until the warning
// shows, so the engine's work alone runs short.
#include "ArchiveBuilder.h"
#include "Bytes.h"
#include "GuiTestMain.h"
#include "qelWindow.h"
#include "qelwidget.h"

#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <memory>
#include <string>

#ifndef _WIN32
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace qel;

namespace {

#ifndef _WIN32
// The address space the process may grow by while the engine works: far
// short of what the entries below take, ample for the dialogs.
constexpr rlim_t Headroom = rlim_t(64) << 20;

// The bytes of address space this process holds now.
rlim_t addressSpaceInUse()
{
    unsigned long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    const bool read = std::fscanf(statm, "%lu", &pages) == 1;
    std::fclose(statm);
    return read ? static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Answers the file dialog with path and records the warning; between the
// two, the address space may grow by Headroom only.
class BoundedCommand {
public:
    explicit BoundedCommand(const QString& path) : recorder(path)
    {
        getrlimit(RLIMIT_AS, &saved_);
        recorder.onPass = [this](QWidget* modal) {
            if (qobject_cast<QFileDialog*>(modal) && !bounded_) {
                rlimit bound = saved_;
                const rlim_t wanted = addressSpaceInUse() + Headroom;
                bound.rlim_cur = wanted < saved_.rlim_max ? wanted : saved_.rlim_max;
                bounded_ = setrlimit(RLIMIT_AS, &bound) == 0;
            } else if (qobject_cast<QMessageBox*>(modal)) {
                restore();
            }
        };
    }
    ~BoundedCommand() { restore(); }
    BoundedCommand(const BoundedCommand&) = delete;
    BoundedCommand& operator=(const BoundedCommand&) = delete;

    bool wasBounded() const { return everBounded_ || bounded_; }

    ModalRecorder recorder;

private:
    void restore()
    {
        if (bounded_)
            setrlimit(RLIMIT_AS, &saved_);
        everBounded_ = everBounded_ || bounded_;
        bounded_ = false;
    }

    rlimit saved_{};
    bool bounded_ = false;
    bool everBounded_ = false;
};
#endif

} // namespace

class TestMemoryLimit : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
#ifdef _WIN32
        QSKIP("the address space is bounded with RLIMIT_AS, which Windows does not have");
#else
        // a sanitizer's runtime holds more address space than it uses
        if (dlsym(RTLD_DEFAULT, "__asan_init") || dlsym(RTLD_DEFAULT, "__tsan_init") ||
            dlsym(RTLD_DEFAULT, "__msan_init"))
            QSKIP("a sanitizer build reserves more address space than any bound left to the test");
        QVERIFY(dir.isValid());
        window = std::make_unique<qelWindow>();
        window->show();
#endif
    }
    void cleanup() { window.reset(); }

#ifndef _WIN32
    // An archive of four million records of zeros, sparse on disk, whose
    // directory takes 2 GiB in memory.
    void openWarnsNoFileToExtract()
    {
        const std::string path = dir.filePath(QStringLiteral("big.h4r")).toStdString();
        Bytes header;
        ArchiveBuilder::putU32(header, 0x05523448);
        ArchiveBuilder::putU32(header, 8);
        ArchiveBuilder::putU32(header, 4000000);
        QVERIFY(writeBytes(path, header));
        std::filesystem::resize_file(path, header.size() + 26ull * 4000000);

        BoundedCommand bounded(QString::fromStdString(path));
        QVERIFY(QMetaObject::invokeMethod(window.get(), "createSelection"));
        QVERIFY(bounded.wasBounded());
        QVERIFY2(bounded.recorder.showedOnly(QStringLiteral("qel"), QStringLiteral("No file to extract !"),
                                             QMessageBox::Warning),
                 qPrintable(bounded.recorder.describe()));
        QCOMPARE(window->entryList->itemCount, 0u);
    }

    // A list of a million pointer lines: its entries take 519 MiB.
    void buildWarnsErrorInTheListFile()
    {
        const QString list = dir.filePath(QStringLiteral("many.h4l"));
        std::string text = "[H4R File List]\r\nnew.h4r\r\n1000000\r\n";
        for (int i = 0; i < 1000000; ++i)
            text += "a|b\r\n";
        QVERIFY(writeText(list.toStdString(), text + "[End]"));
        const std::string archive = dir.filePath(QStringLiteral("new.h4r")).toStdString();
        QVERIFY(writeText(archive, "old archive"));

        BoundedCommand bounded(list);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "build"));
        QVERIFY(bounded.wasBounded());
        QVERIFY2(bounded.recorder.showedOnly(QStringLiteral("File not build"),
                                             QStringLiteral("Error in the lst file !\n") + list,
                                             QMessageBox::Warning),
                 qPrintable(bounded.recorder.describe()));
        QCOMPARE(readText(archive), std::string("old archive"));
    }
#endif

private:
    QTemporaryDir dir;
    std::unique_ptr<qelWindow> window;
};

QEL_GUI_TEST_MAIN(TestMemoryLimit)
#include "test_memory_limit.moc"
