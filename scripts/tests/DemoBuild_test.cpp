// scripts/demo's own build of the tree it runs (no KESTRUNE_DEMO_BUILD): an edited form reaches kyb in one run.
// It builds this tree, so ctest runs it alone. And the configure step that lets a tree built before the forms had
// their own build rules take the forms' new headers.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>
#include <utime.h>

#include "scripts/tests/DemoRun.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcess.h"

namespace {

// Gives a file back the times it had.
struct FileTimeRestorer {
    QByteArray name;
    struct stat times;
    ~FileTimeRestorer()
    {
        const utimbuf old{times.st_atime, times.st_mtime};
        ::utime(name.constData(), &old);
    }
};

TEST(DemoBuild, AnEditedFormReachesKybInOneRun)
{
    ktest::DemoRun demo;
    ASSERT_TRUE(demo.isValid());
    ASSERT_TRUE(demo.failingStandIn("apt-get"));
    // A source tree whose build/ is this tree: the demo as the README has it typed, building build/.
    const QString root = demo.path("root");
    ASSERT_TRUE(QDir().mkpath(root));
    for (const char* folder : {"scripts", "tools", "platform", "capture"})
        ASSERT_TRUE(QFile::link(ktest::sourcePath(folder), root + "/" + folder));
    ASSERT_TRUE(QFile::link(KESTRUNE_BINARY_DIR, root + "/build"));

    // The form edited now: its header and kyb, built before, are older than it.
    const QString form = ktest::sourcePath("kyb/ui/QKestrune.ui");
    const QString header = QStringLiteral(KESTRUNE_BINARY_DIR "/kyb/ui_QKestrune.h");
    const QString kyb = QStringLiteral(KESTRUNE_BINARY_DIR "/bin/kyb");
    const QByteArray formName = QFile::encodeName(form);
    struct stat before {};
    ASSERT_EQ(::stat(formName.constData(), &before), 0);
    QThread::msleep(1100);   // past the file system's time resolution
    ASSERT_EQ(::utime(formName.constData(), nullptr), 0);
    // The source tree is left with the form's own time: what was built from it stays up to date.
    const FileTimeRestorer restore{formName, before};
    const QDateTime edited = QFileInfo(form).lastModified();

    QProcessEnvironment env = demo.environment({});
    env.remove("KESTRUNE_DEMO_BUILD");
    const ktest::DemoResult r = demo.run({"--", "--install", "--product", "Belmo Studio"}, env, root + "/scripts/demo");
    ASSERT_TRUE(r.ended) << "the demo did not end\n" << r.both();
    EXPECT_EQ(r.exitCode, 7) << r.both();
    EXPECT_TRUE(r.printed("scripts/demo: kyb ended with exit code 7\n")) << r.both();
    EXPECT_FALSE(demo.calledStandIns());
    const QDateTime made = QFileInfo(header).lastModified();
    const QDateTime built = QFileInfo(kyb).lastModified();
    EXPECT_GE(made, edited) << "the form's header was not made again";
    EXPECT_GE(built, made) << "kyb (" << built.toString(Qt::ISODateWithMs).toStdString()
                           << ") was not built again from the form's new header ("
                           << made.toString(Qt::ISODateWithMs).toStdString() << ")\n" << r.both();
}

// AUTOUIC wrote the forms' headers into kybcore_autogen/include/ (one configuration) or include_<CONFIG>/ (Ninja
// Multi-Config). Those copies come first on kybcore's include path: configuring the tree again removes them in every
// configuration, so the headers the forms' own rules make are the ones compiled.
TEST(DemoBuild, ConfiguringATreeRemovesTheFormHeadersAutouicLeftInEveryConfiguration)
{
    if (!ktest::haveProgram("ninja"))
        GTEST_SKIP() << "ninja not found";
    QTemporaryDir tree;
    ASSERT_TRUE(tree.isValid());
    const QStringList configure{"-S", ktest::sourcePath("."), "-B", tree.path(), "-G", "Ninja Multi-Config",
                                "-DKESTRUNE_BENCH=OFF"};
    const ktest::ProcessResult first = ktest::runProgram(KESTRUNE_CMAKE, configure, QString(), QByteArray(), 300000);
    ASSERT_TRUE(first.ok()) << first.out.toStdString() << first.err.toStdString();

    const QString autogen = tree.filePath("kyb/kybcore_autogen/");
    const QStringList left{"include/ui_QKestrune.h", "include_Debug/ui_QKestrune.h",
                           "include_Debug/ui_LoginDialog.h", "include_Release/ui_QKestrune.h",
                           "include_RelWithDebInfo/ui_DownloadManagerDialog.h"};
    for (const QString& header : left) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(autogen + header).path()));
        ktest::writeFile(autogen + header, "// AUTOUIC's copy of an older form\n");
    }
    ktest::writeFile(autogen + "include_Debug/kept.h", "// not a form's header\n");

    const ktest::ProcessResult again = ktest::runProgram(KESTRUNE_CMAKE, configure, QString(), QByteArray(), 300000);
    ASSERT_TRUE(again.ok()) << again.out.toStdString() << again.err.toStdString();
    for (const QString& header : left)
        EXPECT_FALSE(QFile::exists(autogen + header)) << header.toStdString() << " is left";
    EXPECT_TRUE(QFile::exists(autogen + "include_Debug/kept.h"));
}

}  // namespace
