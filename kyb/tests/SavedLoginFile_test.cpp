/*
 * Checks that SavedLoginFile stores a SavedLogin as four lines (login, machine record id, uok,
 * auth token), dropping line breaks and blanks inside fields and writing no break after the last
 * line. It also checks that files in older layouts are read back field by field. Writing must
 * leave the file owner-only, replace it whole with no temporary file left beside it, and keep the
 * previous file when the new one cannot be written. Reading a missing file returns false and
 * leaves the target record untouched.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "kyb/signin/SavedLoginFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcess.h"

namespace {

using ktest::readFile;
using ktest::writeFile;

// Each test gets a fresh QTemporaryDir, removed with the fixture, so no file carries over between
// tests.
class SavedLoginFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Only a path: the file is not created here, and tests that need existing content write it
    // themselves.
    QString path() const { return dir.filePath("kyb.dat"); }
};

TEST_F(SavedLoginFileTest, RoundTripWritesFourLinesWithoutTrailingBreak)
{
    ASSERT_TRUE(dir.isValid());
    SavedLoginFile file(path());
    SavedLogin record;
    record.login = QString::fromUtf8("d\xc3\xa9mo@belmo.example");
    record.machineRecordId = "117";
    // openssl wraps its base64 text in lines of 64 characters.
    record.uok = "U2FsdGVkX18xFCPfvIwgm6gAlt3U42eza3JoLJj3oc1o25ZNZB7fXNCkOQboTpv0\nkOmtKRUTqRFnmTvXMaqI3Lsb7t0M\n";
    // Breaks in the stored text may be "\n" or "\r\n"; both kinds must disappear from the written
    // line.
    record.authToken = "U2FvhVGlG5+xM2L200MAuVpXaIaL\r\nvALmfTEOnSqTYMqx6gAxGLP4BqbK/EJ38Oee\n";
    ASSERT_TRUE(file.write(record));

    // The two wrapped base64 values each become one joined line, and the token line has no
    // trailing break, so the file is four lines separated by three breaks.
    EXPECT_EQ(readFile(path()), QByteArray("d\xc3\xa9mo@belmo.example\n117\n"
                                          "U2FsdGVkX18xFCPfvIwgm6gAlt3U42eza3JoLJj3oc1o25ZNZB7fXNCkOQboTpv0kOmtKRUTqRFnmTvXMaqI3Lsb7t0M\n"
                                          "U2FvhVGlG5+xM2L200MAuVpXaIaLvALmfTEOnSqTYMqx6gAxGLP4BqbK/EJ38Oee"));
    SavedLogin back;
    ASSERT_TRUE(file.read(&back));
    EXPECT_EQ(back.login, record.login);
    EXPECT_EQ(back.machineRecordId, "117");
    EXPECT_EQ(back.uok, "U2FsdGVkX18xFCPfvIwgm6gAlt3U42eza3JoLJj3oc1o25ZNZB7fXNCkOQboTpv0kOmtKRUTqRFnmTvXMaqI3Lsb7t0M");
    EXPECT_EQ(back.authToken, "U2FvhVGlG5+xM2L200MAuVpXaIaLvALmfTEOnSqTYMqx6gAxGLP4BqbK/EJ38Oee");
}

// machineRecordId is left empty; it is written as an empty line, so the read must keep uok and
// token on lines three and four rather than moving them up.
TEST_F(SavedLoginFileTest, EmptyFieldDoesNotShiftTheOthers)
{
    SavedLoginFile file(path());
    SavedLogin record;
    record.login = "demo@belmo.example";
    record.uok = "UOK";
    record.authToken = "TOKEN";
    ASSERT_TRUE(file.write(record));
    SavedLogin back;
    ASSERT_TRUE(file.read(&back));
    EXPECT_EQ(back.login, "demo@belmo.example");
    EXPECT_EQ(back.machineRecordId, "");
    EXPECT_EQ(back.uok, "UOK");
    EXPECT_EQ(back.authToken, "TOKEN");
}

TEST_F(SavedLoginFileTest, LineBreakInAFieldCannotAddALine)
{
    SavedLoginFile file(path());
    SavedLogin record;
    record.login = "demo@belmo.example\nforged";
    record.machineRecordId = "1\r\n2";
    record.uok = "U O K";
    record.authToken = "TOKEN";
    ASSERT_TRUE(file.write(record));
    // Three breaks mean exactly four lines, although three of the fields held breaks or blanks.
    EXPECT_EQ(readFile(path()).count('\n'), 3);
    SavedLogin back;
    ASSERT_TRUE(file.read(&back));
    // Breaks are removed, not replaced with a blank, and the blanks in "U O K" are dropped as
    // well.
    EXPECT_EQ(back.login, "demo@belmo.exampleforged");
    EXPECT_EQ(back.machineRecordId, "12");
    EXPECT_EQ(back.uok, "UOK");
    EXPECT_EQ(back.authToken, "TOKEN");
}

// The raw file content plus the four fields a read must produce; name becomes the instance name,
// so it must be a valid gtest identifier.
struct Layout {
    const char* name;
    QByteArray content;
    const char* login;
    const char* machineRecordId;
    const char* uok;
    const char* authToken;
};

class SavedLoginLayouts : public SavedLoginFileTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(SavedLoginLayouts, Reads)
{
    const Layout& c = GetParam();
    writeFile(path(), c.content);
    SavedLogin back;
    // The stale values show that read overwrites every field, clearing it when the file has
    // nothing for it (see EmptyFile and EmptyToken).
    back.login = "stale";
    back.authToken = "stale";
    // read returns true even for empty or incomplete files; only a missing file yields false.
    ASSERT_TRUE(SavedLoginFile(path()).read(&back));
    EXPECT_EQ(back.login.toStdString(), c.login);
    EXPECT_EQ(back.machineRecordId, c.machineRecordId);
    EXPECT_EQ(back.uok, c.uok);
    EXPECT_EQ(back.authToken, c.authToken);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SavedLoginLayouts,
    ::testing::Values(
        // Written in text mode on Windows by earlier versions.
        Layout{"CrLfLineBreaks", "a@b.example\r\n42\r\nUOK\r\nTOKEN", "a@b.example", "42", "UOK", "TOKEN"},
        Layout{"TrailingLineBreak", "a@b.example\n42\nUOK\nTOKEN\n", "a@b.example", "42", "UOK", "TOKEN"},
        // Earlier versions read whitespace-separated words, so such files worked too.
        Layout{"WordsOnOneLine", "a@b.example 42  UOK\tTOKEN", "a@b.example", "42", "UOK", "TOKEN"},
        Layout{"BlanksAroundFields", "  a@b.example \n42\t\n UOK\nTOKEN  ", "a@b.example", "42", "UOK", "TOKEN"},
        Layout{"Incomplete", "a@b.example\n42", "a@b.example", "42", "", ""},
        Layout{"EmptyFile", "", "", "", "", ""},
        Layout{"EmptyToken", "a@b.example\n42\nUOK\n", "a@b.example", "42", "UOK", ""},
        Layout{"ExtraLinesIgnored", "a@b.example\n42\nUOK\nTOKEN\nmore\n", "a@b.example", "42", "UOK", "TOKEN"}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST_F(SavedLoginFileTest, MissingFileIsNotRead)
{
    SavedLogin back;
    back.login = "kept";
    back.authToken = "kept";
    // A missing file is reported as unread, and the record is left with its earlier values.
    EXPECT_FALSE(SavedLoginFile(path()).read(&back));
    EXPECT_EQ(back.login, "kept");
    EXPECT_EQ(back.authToken, "kept");
    // Removing a file that is not there still counts as success.
    EXPECT_TRUE(SavedLoginFile(path()).remove());
}

TEST_F(SavedLoginFileTest, WrittenOwnerOnlyAndReplacedWhole)
{
    // A file left by an earlier version with wide permissions and longer content.
    writeFile(path(), QByteArray(4096, 'x'));
    // The permissions are widened first, so the 0600 check below shows that write sets them rather
    // than inheriting them.
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);

    SavedLogin record;
    record.login = "a@b.example";
    record.authToken = "T";
    ASSERT_TRUE(SavedLoginFile(path()).write(record));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The old 4096 bytes are fully gone, and the two empty middle fields appear as two empty
    // lines.
    EXPECT_EQ(readFile(path()), QByteArray("a@b.example\n\n\nT"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kyb.dat"});

    EXPECT_TRUE(SavedLoginFile(path()).remove());
    EXPECT_FALSE(QFileInfo::exists(path()));
}

// A disk without room for the new file (a file size limit below its size): the write fails and the saved sign-in
// stays byte for byte.
TEST_F(SavedLoginFileTest, AWriteThatCannotReachTheDiskKeepsThePreviousFile)
{
    SavedLogin record;
    record.login = "demo@belmo.example";
    record.machineRecordId = "4711";
    record.uok = std::string(60, 'u');
    record.authToken = std::string(60, 't');
    // The first file is 145 bytes: 18 for the login, 4 for the id, 60 for each of uok and token,
    // and 3 breaks.
    ASSERT_TRUE(SavedLoginFile(path()).write(record));
    const QByteArray before = readFile(path());

    // The size limit is set only inside the lambda handed to exitCodeInChild. The result comes
    // back as a code: 10 if the limit could not be set, 11 if the write reported success, and 0 if
    // it failed.
    const int code = ktest::exitCodeInChild([&] {
        // 64 bytes is below both the 145-byte original and the 153-byte file the longer login
        // would give, so the write cannot finish.
        ktest::FileSizeLimit limit(64);
        if (!limit.active())
            return 10;
        SavedLogin other = record;
        other.login = "someone.else@belmo.example";
        return SavedLoginFile(path()).write(other) ? 11 : 0;
    });
    EXPECT_EQ(code, 0);
    // The earlier file is unchanged byte for byte, and no partial or temporary file sits beside
    // it.
    EXPECT_EQ(readFile(path()), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kyb.dat"});
}

TEST_F(SavedLoginFileTest, WriteIntoMissingFolderFails)
{
    SavedLogin record;
    record.login = "a@b.example";
    EXPECT_FALSE(SavedLoginFile(dir.filePath("missing/kyb.dat")).write(record));
    // A failed write must not create the missing parent folder.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
}

}  // namespace
