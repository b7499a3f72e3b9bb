// Settings files in IniSettingsFormat: the same files as QSettings::IniFormat, and a write that fails keeps the old
// file and says so.
#include "platform/IniSettingsFormat.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>

#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestProcess.h"

using platform::IniSettingsFormat;

namespace {

// Keys and values of every kind the program and the INI format's escapes know.
QSettings::SettingsMap sample()
{
    QSettings::SettingsMap map;
    map["language"] = QStringLiteral("de_DE");
    map["plain"] = QStringLiteral("Belmo Studio");
    map["blanks"] = QStringLiteral("  outer blanks  ");
    map["separators"] = QStringLiteral("a,b;c=d");
    map["quotes"] = QStringLiteral("say \"hi\" \\ back");
    map["controls"] = QStringLiteral("tab\tline\nbell\a") + QChar(0x1f) + QStringLiteral("af");
    map["nul"] = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    map["wide"] = QString::fromUtf8("G\xc3\xbcnter \xe2\x82\xac 3D");
    map["at"] = QStringLiteral("@Invalid()");
    map["empty"] = QString();
    map["int"] = 42;
    map["negative"] = -1;
    map["bool"] = true;
    map["bytes"] = QByteArray("\x01raw\xff", 5);
    map["list"] = QStringList{"one", " two ", "th,ree", "@four"};
    map["emptyList"] = QStringList();
    map["when"] = QDateTime(QDate(2026, 3, 1), QTime(12, 30, 5, 250), QTimeZone(3600));
    map["invalid"] = QVariant();
    map["window/geometry"] = QRect(10, -20, 800, 600);
    map["window/size"] = QSize(1024, 768);
    map["window/pos"] = QPoint(-5, 7);
    map["window/corners"] = QVariantList{QPoint(0, 0), QSize(-1, -1), QRect()};
    map["products/size"] = 2;
    map["products/1/product"] = QStringLiteral("Belmo Studio");
    map["products/2/product_type"] = 3;
    map["installersCache/Scan/Pro/name"] = QStringLiteral("scanpro.exe");
    map["installersCache/Belmo Studio/sha1"] = QStringLiteral("3f786850e387550fdab836ed7e6dc881de23001b");
    map["General/key"] = QStringLiteral("a group named General");
    map[QString::fromUtf8("SOFTWARE/Belmo Group/G\xc3\xbcnter %41/_5F")] = QStringLiteral("odd names");
    return map;
}

// What QSettings gives back for a value it stored: numbers and flags come back as text, an empty list as nothing.
QVariant asReadBack(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::Bool:
        return value.toString();
    case QMetaType::QStringList:
        return value.toStringList().isEmpty() ? QVariant() : value;
    default:
        return value;
    }
}

void expectSameValues(const QSettings::SettingsMap& expected, QSettings& settings)
{
    QStringList keys = expected.keys();
    QStringList read = settings.allKeys();
    keys.sort();
    read.sort();
    EXPECT_EQ(read.join(' ').toStdString(), keys.join(' ').toStdString());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(settings.value(it.key()), asReadBack(it.value())) << it.key().toStdString();
}

class IniSettingsFormatTest : public ::testing::Test {
protected:
    QTemporaryDir dir{ktest::testHome() + QStringLiteral("/ini-XXXXXX")};
};

TEST_F(IniSettingsFormatTest, WritesWhatIniFormatReadsAndReadsWhatItWrites)
{
    const QSettings::SettingsMap map = sample();
    const QString ours = dir.filePath("ours.ini");
    const QString theirs = dir.filePath("theirs.ini");
    {
        QSettings writer(ours, IniSettingsFormat::format());
        QSettings qtWriter(theirs, QSettings::IniFormat);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            writer.setValue(it.key(), it.value());
            qtWriter.setValue(it.key(), it.value());
        }
    }
    // The same bytes as the INI format writes for a new file.
    EXPECT_EQ(ktest::readFile(ours).toStdString(), ktest::readFile(theirs).toStdString());

    // Each reads the other's file (copies, so that no file is shared through QSettings' cache).
    ASSERT_TRUE(QFile::copy(ours, dir.filePath("ours-copy.ini")));
    ASSERT_TRUE(QFile::copy(theirs, dir.filePath("theirs-copy.ini")));
    QSettings qtReader(dir.filePath("ours-copy.ini"), QSettings::IniFormat);
    QSettings reader(dir.filePath("theirs-copy.ini"), IniSettingsFormat::format());
    SCOPED_TRACE("IniFormat reading ours");
    expectSameValues(map, qtReader);
    SCOPED_TRACE("ours reading IniFormat");
    expectSameValues(map, reader);
}

// Files edited by hand or written elsewhere read as the INI format reads them.
TEST_F(IniSettingsFormatTest, ReadsHandWrittenFilesAsIniFormatDoes)
{
    const QByteArray text =
        "\xEF\xBB\xBF; a comment\r\n"
        "top = spaced value   \r\n"
        "[general]\r\n"
        "lower=from general\r\n"
        "[%General]\r\n"
        "key=group General\r\n"
        "[Belmo%20Group]\r\n"
        "list = a, b ,\"c, d\"\r\n"
        "continued=first\\\r\n"
        "   second\r\n"
        "hex=\\x41\\x42C \\101\r\n"
        "quoted=\"  kept  \" ; trailing comment\r\n"
        "utf8=G\xC3\xBCnter\r\n"
        "noequals\r\n"
        "at=@@at\r\n"
        "rect=@Rect(1 2 3 4)\r\n"
        "shortRect=@Rect(1 2 3)\r\n"
        "size=@Size(5 x)\r\n"
        "point=@Point(-1 -2)\r\n"
        "doubleBlank=@Point(1  2)\r\n"
        "innerParenthesis=@Rect(1 2) 3 4)\r\n"
        "sizes=@Size(1 2), @Size(3 4)\r\n"
        "[unclosed\r\n"
        "x=1\r\n";
    ktest::writeFile(dir.filePath("hand.ini"), text);
    ktest::writeFile(dir.filePath("hand-qt.ini"), text);
    QSettings::SettingsMap parsed;
    EXPECT_FALSE(IniSettingsFormat::parse(text, &parsed));   // "noequals" and "[unclosed" are no lines of INI
    QSettings qt(dir.filePath("hand-qt.ini"), QSettings::IniFormat);
    QStringList keys = parsed.keys();
    QStringList qtKeys = qt.allKeys();
    keys.sort();
    qtKeys.sort();
    EXPECT_EQ(keys.join(' ').toStdString(), qtKeys.join(' ').toStdString());
    for (const QString& key : qtKeys)
        EXPECT_EQ(parsed.value(key), qt.value(key)) << key.toStdString();
    EXPECT_EQ(parsed.value("Belmo Group/list"), QStringList({"a", "b", "c, d"}));
    EXPECT_EQ(parsed.value("General/key"), QString("group General"));
    EXPECT_EQ(parsed.value("Belmo Group/utf8"), QString::fromUtf8("G\xC3\xBCnter"));
    EXPECT_EQ(parsed.value("Belmo Group/rect"), QRect(1, 2, 3, 4));
    EXPECT_EQ(parsed.value("Belmo Group/shortRect"), QString("@Rect(1 2 3)"));
}

// A write that does not reach the disk whole: the file size limit stands for a full disk. The previous file stays
// byte for byte and the writer learns of it, on a first write and on a rewrite alike.
TEST_F(IniSettingsFormatTest, AWriteThatFailsKeepsThePreviousFileAndIsReported)
{
    const QString existing = dir.filePath("existing.ini");
    {
        QSettings settings(existing, IniSettingsFormat::format());
        settings.setValue("kept", "the previous content");
    }
    const QByteArray before = ktest::readFile(existing);
    ASSERT_TRUE(before.contains("previous content"));
    const QString fresh = dir.filePath("fresh.ini");

    const int code = ktest::exitCodeInChild([&] {
        ktest::FileSizeLimit limit(64);
        if (!limit.active())
            return 10;
        for (const QString& path : {existing, fresh}) {
            QSettings settings(path, IniSettingsFormat::format());
            settings.setValue("big", QString(1000, QLatin1Char('x')));
            settings.sync();
            if (settings.status() != QSettings::AccessError)
                return 11;
        }
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ktest::readFile(existing), before);
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"existing.ini"});
}

}  // namespace
