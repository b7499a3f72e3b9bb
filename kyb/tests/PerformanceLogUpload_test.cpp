// Upload of an installed product's rotated logs to the simulator: what is sent, in which order, and what stays.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <memory>

#include "catalogue/InstalledProduct.h"
#include "logs/PerformanceLogUpload.h"
#include "platform/ExtraCertificates.h"
#include "platform/MachineIdentifier.h"
#include "tests/support/AccountServiceSim.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestProcess.h"

namespace {

// Every upload request is logged by the simulator under this path; the tests count and inspect the
// requests by it.
const QString logsPath = QStringLiteral("/api/kyb/v2/logs.json");

// The file ages set in SetUp give a time order that differs from name order: Main.0002.log (200 s
// old) is older than Main.0001.log (100 s old), so an oldest-first upload sends 0002 first.
void writeFile(const QString& path, const QByteArray& content, int ageSeconds)
{
    QFile file(path);
    // In a void helper, a failed ASSERT returns only from the helper, and the calling test goes
    // on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    file.flush();  // a later write would set the time again
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
}

using ktest::readFile;

// The entry names of an archive and the content of its "data.log", read by Python's zipfile.
QByteArray archiveListing(const QString& path)
{
    // argv[1] is the archive path, and the output is "names:content"; a single data.log entry
    // holding "older log" gives "data.log:older log".
    const ktest::ProcessResult result = ktest::runProgram(
        "python3", {"-c",
                    "import sys, zipfile\n"
                    "z = zipfile.ZipFile(sys.argv[1])\n"
                    "sys.stdout.write(','.join(z.namelist()) + ':' + z.read('data.log').decode())\n",
                    path});
    // On failure the error text is returned, so the mismatch report shows why python3 failed.
    return result.ok() ? result.out : "python failed: " + result.err;
}

class LogUpload : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The static counter persists across tests in the process, so each test gets its own
        // folder (product-1, product-2, and so on) and no logs are left from an earlier test.
        static int run = 0;
        product.productName = "Belmo Studio";
        product.version = "3.2.1";
        product.installDir = L"/opt/belmo/studio";
        product.dataFolder = (ktest::testHome() + QStringLiteral("/product-%1").arg(++run)).toStdWString();
        folder = QString::fromStdWString(product.dataFolder) + "/PerfomanceLog";
        ASSERT_TRUE(QDir().mkpath(folder));
        // Only the first two files count as rotated logs: notes.txt is no .log file, Main.001.log
        // has three digits, a-b.0001.log has a hyphen, and data.log (age 0) is the live log.
        writeFile(folder + "/Main.0001.log", "newer log", 100);
        writeFile(folder + "/Main.0002.log", "older log", 200);
        writeFile(folder + "/notes.txt", "notes", 300);
        writeFile(folder + "/Main.001.log", "three digits", 300);
        writeFile(folder + "/a-b.0001.log", "hyphen", 300);
        writeFile(folder + "/data.log", "live log", 0);
    }
    // An ASSERT failure here ends only startSim, and the test itself goes on.
    void startSim(const QJsonObject& scenario = QJsonObject())
    {
        sim = std::make_unique<ktest::AccountServiceSim>(scenario);
        ASSERT_TRUE(sim->isRunning());
        ASSERT_TRUE(platform::installExtraCaCertificates());
    }
    // Files only, sorted by name, which is the order the expected lists are written in.
    QStringList remaining() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    InstalledProduct product;
    QString folder;
    std::unique_ptr<ktest::AccountServiceSim> sim;
};

TEST_F(LogUpload, SendsEachRotatedLogOldestFirstAndRemovesIt)
{
    startSim();
    uploadPerformanceLogs(product);

    EXPECT_EQ(remaining(), (QStringList{"Main.001.log", "a-b.0001.log", "data.log", "notes.txt"}));
    EXPECT_EQ(readFile(folder + "/data.log"), "live log") << "the product's own log is left alone";

    // Requests are kept in arrival order, so index 0 must carry the older log.
    const QList<QJsonObject> uploads = sim->requestsTo(logsPath);
    ASSERT_EQ(uploads.size(), 2);
    // The hwfp part is checked only by its size, against the identifier computed from the install
    // directory.
    const std::string machine = platform::machineIdentifier("/opt/belmo/studio");
    // Each archive holds a single entry named data.log, whatever the name of the rotated file it
    // came from.
    const QByteArray expected[] = {"data.log:older log", "data.log:newer log"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(uploads[i].value("method").toString(), "POST");
        const QJsonArray parts = uploads[i].value("parts").toArray();
        ASSERT_EQ(parts.size(), 2);
        EXPECT_EQ(parts[0].toObject().value("name").toString(), "hwfp");
        EXPECT_EQ(parts[0].toObject().value("size").toInt(), static_cast<int>(machine.size()));
        const QJsonObject archive = parts[1].toObject();
        EXPECT_EQ(archive.value("name").toString(), "log_file");
        EXPECT_EQ(archive.value("filename").toString(), "log_file.zip");
        EXPECT_EQ(archive.value("content_type").toString(), "application/zip, application/octet-stream");
        EXPECT_EQ(archiveListing(archive.value("saved").toString()), expected[i]);
    }
    // Hidden is included so that staging leftovers with dot names are caught too.
    EXPECT_TRUE(QDir::temp().entryList({"kyb-logs-*"}, QDir::AllEntries | QDir::Hidden).isEmpty())
        << "the staging folder is removed";
}

TEST_F(LogUpload, FailedUploadKeepsTheLogForTheNextRun)
{
    // The first request to the logs route gets status 500 and the second gets the default answer;
    // because uploads go oldest first, the older log is the one that fails.
    startSim(QJsonObject{{"routes", QJsonObject{{logsPath, QJsonArray{QJsonObject{{"status", 500}}, QJsonObject{}}}}}});
    uploadPerformanceLogs(product);
    // Two requests show that one failure does not stop the remaining uploads.
    EXPECT_EQ(sim->requestsTo(logsPath).size(), 2);
    EXPECT_EQ(remaining(),
              (QStringList{"Main.0002.log", "Main.001.log", "a-b.0001.log", "data.log", "notes.txt"}))
        << "the older log failed and stays; the newer one went";
    EXPECT_EQ(readFile(folder + "/Main.0002.log"), "older log");
}

// Words of any script name rotated logs; anything but letters, marks, digits, underscores and blanks does not, nor
// does a rotation number that is not four ASCII digits.
TEST_F(LogUpload, WordsOfAnyScriptNameRotatedLogs)
{
    // Clears the SetUp files so that only the cases below are in the folder.
    ASSERT_TRUE(QDir(folder).removeRecursively() && QDir().mkpath(folder));
    const struct {
        QString name;
        bool rotated;
    } cases[] = {
        {QStringLiteral("Mesure é.0003.log"), true},
        {QStringLiteral("Größe.0001.log"), true},
        {QStringLiteral("Mesure e\u0301 2.0004.log"), true},  // the accent as a combining mark
        {QStringLiteral("田中 ログ_2.0002.log"), true},
        {QStringLiteral("Измерение.0005.log"), true},
        {QStringLiteral("a-b.0001.log"), false},
        {QStringLiteral("Größe’s.0001.log"), false},
        {QStringLiteral("Größe.\u0661\u0662\u0663\u0664.log"), false},
        {QStringLiteral("Größe.001.log"), false},
    };
    QStringList kept;
    int rotated = 0;
    for (const auto& c : cases) {
        // The content is the file name's bytes; the age of 100 s puts every file before now.
        writeFile(folder + "/" + c.name, c.name.toUtf8(), 100);
        if (c.rotated)
            ++rotated;
        else
            kept << c.name;
    }
    // Both lists are sorted the same way, so the order in which QDir lists non-ASCII names does
    // not matter.
    kept.sort();
    startSim();
    uploadPerformanceLogs(product);

    QStringList left = remaining();
    left.sort();
    EXPECT_EQ(left, kept);
    // One request per rotated case: five here.
    EXPECT_EQ(sim->requestsTo(logsPath).size(), rotated);
}

TEST_F(LogUpload, NothingHappensWithoutALogFolder)
{
    startSim();
    // The folder is removed after the simulator starts, so any request would have been logged.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    uploadPerformanceLogs(product);
    EXPECT_TRUE(sim->requests().isEmpty());
    // The upload does not create the missing folder.
    EXPECT_FALSE(QFile::exists(folder));
}

}  // namespace
