// scripts/bench as a user runs it on the benchmarks of a tree (KESTRUNE_BENCH_BUILD), from a folder of their own: a
// relative DIR is read from there. --quick as a user without Info-ZIP zip and unzip or curl runs it, on the
// benchmarks this tree built for it: it goes on without the comparisons it lacks and says so in the table. A tree
// that cannot run them is named, with what it lacks, and left as it was.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <ostream>

#include "tests/support/TestFiles.h"
#include "tests/support/TestProcess.h"

namespace {

// A folder of links to every program on PATH but those left out.
bool pathWithout(const QString& folder, const QStringList& leftOut)
{
    for (const QString& dir : qEnvironmentVariable("PATH").split(':', Qt::SkipEmptyParts))
        for (const QFileInfo& program : QDir(dir).entryInfoList(QDir::Files | QDir::Executable | QDir::NoDotAndDotDot)) {
            const QString link = folder + "/" + program.fileName();
            if (!leftOut.contains(program.fileName()) && !QFileInfo::exists(link) &&
                !QFile::link(program.absoluteFilePath(), link))
                return false;
        }
    return true;
}

struct BenchRun {
    bool ended = false;
    int exitCode = -1;
    QString out;
    QString err;
    std::string printed() const { return ("stdout:\n" + out + "stderr:\n" + err).toStdString(); }
};

// bash scripts/bench ARGS in the folder workDir, with env.
BenchRun runBench(const QStringList& args, const QProcessEnvironment& env, const QString& workDir)
{
    BenchRun r;
    QProcess bench;
    bench.setProcessEnvironment(env);
    bench.setWorkingDirectory(workDir);
    bench.start("bash", QStringList{ktest::sourcePath("scripts/bench")} + args);
    if (!bench.waitForStarted(30000))
        return r;
    r.ended = bench.waitForFinished(900000);   // a failure bound for a sanitizer tree on a loaded machine
    if (!r.ended) {
        bench.kill();
        bench.waitForFinished();
    }
    r.exitCode = bench.exitCode();
    r.out = QString::fromUtf8(bench.readAllStandardOutput());
    r.err = QString::fromUtf8(bench.readAllStandardError());
    return r;
}

TEST(Bench, WithoutZipUnzipAndCurlItGoesOnAndNamesWhatIsMissing)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QStringList missing{"zip", "unzip", "curl"};
    ASSERT_TRUE(QDir().mkpath(scratch.filePath("path")));
    ASSERT_TRUE(pathWithout(scratch.filePath("path"), missing));
    // The tree in the user's folder, named from there.
    ASSERT_TRUE(QDir().mkpath(scratch.filePath("tree")));
    ASSERT_TRUE(QFile::link(KESTRUNE_BENCH_BIN, scratch.filePath("tree/bin")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", scratch.filePath("path"));
    env.insert("KESTRUNE_BENCH_BUILD", "tree");
    const BenchRun r = runBench({"--quick"}, env, scratch.path());
    ASSERT_TRUE(r.ended) << r.printed();
    EXPECT_EQ(r.exitCode, 0) << r.printed();
    EXPECT_TRUE(r.err.contains("scripts/bench: no zip, unzip here: the zip benchmark, which compares with them, is left out"))
        << r.printed();
    EXPECT_TRUE(r.err.contains("scripts/bench: no curl here: the download is timed on our side only")) << r.printed();
    for (const char* log : {"zip.txt", "download.txt", "image.txt"})
        EXPECT_TRUE(QFile::exists(scratch.filePath("tree/logs/") + log)) << log;

    // The table: what was left out named, our download and the image rows measured.
    const QString table = r.out.mid(r.out.lastIndexOf("\nbenchmark "));
    EXPECT_TRUE(table.contains(QRegularExpression("\nzip vs Info-ZIP +- +skipped +- +without zip, unzip\n"))) << r.printed();
    EXPECT_TRUE(table.contains(QRegularExpression("\ndownload 4 MiB \\(MB/s\\) +[0-9]+\\.[0-9] +skipped +- +without curl\n")))
        << r.printed();
    EXPECT_TRUE(table.contains(QRegularExpression("\nimage rotate 1ch warm \\(ms\\) +[0-9.]+ +memcpy [0-9.]+ +[0-9.]+ +<= 3.00 "
                                                  "+(met|missed)\n")))
        << r.printed();
}

struct UnfitTree {
    const char* name;
    const char* given;      // KESTRUNE_BENCH_BUILD, in the user's folder unless absolute ("SCRATCH" stands for it)
    const char* made;       // the tree made below the scratch folder, with a bin/ of programs that are no benchmarks
    const char* message;    // "TREE" stands for the tree's path
};

void PrintTo(const UnfitTree& c, std::ostream* os) { *os << c.name; }

class BenchUnfitTree : public ::testing::TestWithParam<UnfitTree> {};

// The README's own build/ (configured without benchmarks), named from the user's folder as from anywhere, and a
// folder that does not exist.
TEST_P(BenchUnfitTree, IsNamedWithWhatItLacksAndLeftAsItWas)
{
    const UnfitTree& c = GetParam();
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString user = scratch.filePath("user");
    ASSERT_TRUE(QDir().mkpath(user));
    if (*c.made) {
        ASSERT_TRUE(QDir().mkpath(scratch.filePath(c.made) + "/bin"));
        ASSERT_TRUE(ktest::writeExecutable(scratch.filePath(c.made) + "/bin/kyb", "#!/bin/sh\nexit 0\n"));
    }
    QString given = QString::fromLatin1(c.given);
    given.replace("SCRATCH", scratch.path());
    const QString tree = QFileInfo(given).isAbsolute() ? given : user + "/" + given;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTRUNE_BENCH_BUILD", given);
    const BenchRun r = runBench({"--quick"}, env, user);
    ASSERT_TRUE(r.ended) << r.printed();
    EXPECT_EQ(r.exitCode, 1) << r.printed();
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message).replace("TREE", tree))) << r.printed();
    EXPECT_FALSE(r.err.contains("No such file or directory")) << r.printed();
    EXPECT_FALSE(QFileInfo::exists(tree + "/logs")) << "logs written into a tree that cannot run the benchmarks";
    if (!*c.made) {
        EXPECT_FALSE(QFileInfo::exists(tree)) << "the folder was made";
    }
    if (!QFileInfo(given).isAbsolute()) {   // nothing written into the checkout
        EXPECT_FALSE(QFileInfo::exists(ktest::sourcePath(given))) << ktest::sourcePath(given).toStdString();
    }
}

const char* const noBenchmarks =
    "scripts/bench: TREE/bin has no zip_bench, download_bench, image_bench: a tree configured with "
    "-DKESTRUNE_BENCH=ON builds them";

INSTANTIATE_TEST_SUITE_P(
    Trees, BenchUnfitTree,
    ::testing::Values(UnfitTree{"WithoutBenchmarks", "SCRATCH/build", "build", noBenchmarks},
                      UnfitTree{"RelativeWithoutBenchmarks", "kestrune-tree-without-benchmarks",
                                "user/kestrune-tree-without-benchmarks", noBenchmarks},
                      UnfitTree{"Missing", "kestrune-missing-tree", "",
                                "scripts/bench: KESTRUNE_BENCH_BUILD names TREE, which is no folder\n"}),
    [](const ::testing::TestParamInfo<UnfitTree>& info) { return info.param.name; });

}  // namespace
