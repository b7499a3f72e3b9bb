// scripts/demo as the README has it typed, against the programs of this tree (KESTRUNE_DEMO_BUILD): without a
// display, on a display that does not answer, with --screenshot, and ended by a signal. Every run leaves neither
// its throw-away folder (which holds private keys) nor a process behind, unless it was asked to keep the folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QTcpServer>
#include <QThread>

#include <csignal>
#include <functional>
#include <ostream>
#include <string>

#include "scripts/tests/DemoRun.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcess.h"
#include "tests/support/VirtualDisplay.h"

namespace {

enum class Shot { None, Absent, Picture };

struct DemoCase {
    const char* name;
    QStringList args;            // "SHOT" stands for the screenshot path in the scratch folder
    QMap<QString, QString> env;  // on top of an environment without a display
    int exitCode;
    const char* printed;         // a text of standard output or standard error
    Shot shot;
    const char* form = "";       // Shot::Picture: the form of the window shot, whose designed size the PNG has
    bool kept = false;           // the throw-away folder is kept and named
    bool xvfbFails = false;      // an Xvfb that cannot start
};

void PrintTo(const DemoCase& c, std::ostream* os) { *os << c.name; }

const QStringList install{"--", "--install", "--product", "Belmo Studio"};
const QStringList update{"--", "--update", "--product", "Belmo Studio", "--version", "3.1.0"};

const DemoCase demoCases[] = {
    {"SilentInstallReturnsKybsCode", install, {}, 7, "scripts/demo: kyb ended with exit code 7\n", Shot::None},
    {"WindowWithoutDisplayIsNamedAndEnded",
     {},
     {},
     0,
     "scripts/demo: kyb shows the main window where nobody can see it, so the demo ended kyb\n",
     Shot::None},
    {"OffscreenPlatformGivenIsNamedAndEnded",
     {},
     {{"QT_QPA_PLATFORM", "offscreen"}},
     0,
     "scripts/demo: kyb shows the main window where nobody can see it, so the demo ended kyb\n",
     Shot::None},
    {"UpdateQuestionWithoutDisplayIsNamedAndEnded",
     update,
     {},
     3,
     "kyb shows the message \"A new version of Belmo Studio is available to download. Would you like to update?\"",
     Shot::None},
    {"DisplayThatDoesNotAnswerFallsBackToOffscreen",
     install,
     {{"DISPLAY", ":4093"}},
     7,
     "scripts/demo: the display :4093 does not answer (",
     Shot::None},
    {"KeptFolderIsNamed",
     install,
     {{"KESTRUNE_DEMO_KEEP", "1"}},
     7,
     "scripts/demo: the throw-away folder ",
     Shot::None,
     "",
     true},
    {"KeepYesKeepsTheFolder",
     install,
     {{"KESTRUNE_DEMO_KEEP", "yes"}},
     7,
     "scripts/demo: the throw-away folder ",
     Shot::None,
     "",
     true},
    {"KeepZeroRemovesTheFolder",
     install,
     {{"KESTRUNE_DEMO_KEEP", "0"}},
     7,
     "scripts/demo: kyb ended with exit code 7\n",
     Shot::None},
    {"ScreenshotOfTheMainWindow",
     {"--screenshot", "SHOT"},
     {},
     0,
     "scripts/demo: screenshot of the main window in ",
     Shot::Picture,
     "kyb/ui/QKestrune.ui"},
    {"ScreenshotOfTheLoginDialogAfterASettle",
     {"--sign-in", "--screenshot", "SHOT"},
     {{"KESTRUNE_DEMO_SETTLE", ".5"}},
     0,
     "scripts/demo: screenshot of the login dialog in ",
     Shot::Picture,
     "kyb/dialogs/LoginDialog.ui"},
    {"ScreenshotOfASilentRunReturnsKybsCode",
     QStringList{"--screenshot", "SHOT"} + install,
     {},
     7,
     "scripts/demo: no screenshot: kyb ended before a window was up\n",
     Shot::Absent},
    {"ScreenshotWithoutAnXServerFails",
     {"--screenshot", "SHOT"},
     {},
     1,
     "scripts/demo: Xvfb did not start\n",
     Shot::Absent,
     "",
     false,
     true},
    {"ScreenshotIntoAMissingFolderFails",
     {"--screenshot", "missing/shot.png"},
     {},
     1,
     "scripts/demo: no folder ",
     Shot::Absent},
};

class Demo : public ::testing::TestWithParam<DemoCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(demo_.isValid());
        // Stand-ins that record any call: the demo of a built tree installs and builds nothing.
        for (const char* tool : {"apt-get", "cmake", "ninja", "make"})
            ASSERT_TRUE(demo_.failingStandIn(tool));
    }

    ktest::DemoRun demo_;
};

// The size a form was drawn for: its top-level geometry.
QSize designedSize(const QString& form)
{
    static const QRegularExpression geometry(
        R"(<property name="geometry">\s*<rect>\s*<x>-?\d+</x>\s*<y>-?\d+</y>\s*<width>(\d+)</width>\s*<height>(\d+)</height>)");
    const QRegularExpressionMatch match = geometry.match(QString::fromUtf8(ktest::readFile(ktest::sourcePath(form))));
    return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
}

bool hasTwoColours(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return true;
    return false;
}

TEST_P(Demo, RunsAsTyped)
{
    const DemoCase& c = GetParam();
    if (!ktest::haveProgram("Xvfb") && c.shot == Shot::Picture)
        GTEST_SKIP() << "Xvfb not found";
    if (c.xvfbFails) {
        ASSERT_TRUE(demo_.failingStandIn("Xvfb", false));
    }
    const QString shot = demo_.path(c.args.contains("missing/shot.png") ? "missing/shot.png" : "shot.png");
    if (c.shot != Shot::None && QDir(QFileInfo(shot).path()).exists())  // a PNG of an earlier run
        ktest::writeFile(shot, "an earlier run's picture");
    QStringList args;
    for (const QString& arg : c.args)
        args << (arg == "SHOT" || arg == "missing/shot.png" ? shot : arg);
    QProcessEnvironment env = demo_.environment(c.env);
    if (c.args.contains("--screenshot"))  // kyb then runs on the demo's own X server
        env.insert("ASAN_OPTIONS", ktest::asanOptionsOnX11(env.value("ASAN_OPTIONS")));

    const ktest::DemoResult r = demo_.run(args, env);
    ASSERT_TRUE(r.ended) << "the demo did not end\n" << r.both();
    EXPECT_TRUE(r.normalExit) << r.both();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.both();
    EXPECT_TRUE(r.printed(c.printed)) << r.both();
    EXPECT_FALSE(demo_.calledStandIns()) << demo_.path("calls.txt").toStdString();
    EXPECT_EQ(demo_.leftProcesses().join('\n').toStdString(), "") << "processes left";
    const QStringList left = demo_.leftFolders();
    if (c.kept) {
        ASSERT_EQ(left.size(), 1);
        EXPECT_TRUE(r.printed("the throw-away folder " + demo_.path("tmp/") + left[0] + " is kept")) << r.both();
        EXPECT_TRUE(QFile::exists(demo_.path("tmp/") + left[0] + "/requests.jsonl"));
    } else {
        EXPECT_EQ(left.join(' ').toStdString(), "") << "the throw-away folder is left";
    }
    if (c.shot == Shot::Absent) {
        EXPECT_FALSE(QFile::exists(shot)) << "a file is left at " << shot.toStdString();
    }
    if (c.shot == Shot::Picture) {
        const QImage image(shot);
        ASSERT_FALSE(image.isNull()) << "no PNG in " << shot.toStdString() << "\n" << r.both();
        EXPECT_TRUE(hasTwoColours(image)) << "the screenshot is of one colour";
        // The demo's X server has 96 dpi: the window at 100 %, as drawn.
        const QSize designed = designedSize(c.form);
        ASSERT_TRUE(designed.isValid()) << c.form;
        auto text = [](const QSize& size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); };
        EXPECT_EQ(text(image.size()), text(designed)) << "the window is not at 100 %";
    }
}

INSTANTIATE_TEST_SUITE_P(Demo, Demo, ::testing::ValuesIn(demoCases),
                         [](const ::testing::TestParamInfo<DemoCase>& info) { return info.param.name; });

// A display that takes the connection and never answers (a local port that never accepts).
struct SilentDisplay {
    SilentDisplay()
    {
        int number = 4000;
        while (number < 5000 && !server.listen(QHostAddress::LocalHost, static_cast<quint16>(6000 + number)))
            ++number;
        if (server.isListening())
            name = QString("127.0.0.1:%1").arg(number);
    }
    QTcpServer server;   // the kernel completes the connections it never accepts
    QString name;
};

// An X server that takes the connection and never answers (as a stopped one does): the display check gives up
// and the demo goes on offscreen, leaving no waiting kyb behind.
TEST(DemoDisplay, DisplayThatTakesTheConnectionAndNeverAnswersFallsBackToOffscreen)
{
    ktest::DemoRun demo;
    ASSERT_TRUE(demo.isValid());
    const SilentDisplay silent;
    ASSERT_FALSE(silent.name.isEmpty());
    const QString display = silent.name;

    const ktest::DemoResult r = demo.run(install, demo.environment({{"DISPLAY", display}}));
    ASSERT_TRUE(r.ended) << "the demo did not end\n" << r.both();
    EXPECT_EQ(r.exitCode, 7) << r.both();
    EXPECT_TRUE(r.printed("scripts/demo: the display " + display + " does not answer (")) << r.both();
    EXPECT_TRUE(r.printed("scripts/demo: kyb ended with exit code 7\n")) << r.both();
    EXPECT_EQ(demo.leftProcesses().join('\n').toStdString(), "") << "processes left";
    EXPECT_EQ(demo.leftFolders().join(' ').toStdString(), "") << "the throw-away folder is left";
}

// Waits, while the demo run goes on, until a process of the demo (one with its scratch folder in the environment)
// has a command line that matches; false when none came.
bool waitForDemoProcess(const ktest::DemoRun& demo, QProcess& run, const std::function<bool(const QString&)>& matches)
{
    auto found = [&] {
        for (const QString& line : demo.leftProcesses(false))
            if (matches(line))
                return true;
        return false;
    };
    QElapsedTimer waited;
    waited.start();
    while (!found() && run.state() == QProcess::Running && waited.elapsed() < 240000)
        run.waitForFinished(50);
    return found();
}

// A signal while the display check waits on such a display is acted on at once, as on every other road: `kill` (to
// the demo) and Ctrl-C (to its process group, as a terminal sends it) end the demo long before the check's 10 s
// would, leaving nothing behind.
struct SignalCase {
    const char* name;
    int signal;
    bool toGroup;
    int exitCode;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class DemoSignalDuringDisplayCheck : public ::testing::TestWithParam<SignalCase> {};

TEST_P(DemoSignalDuringDisplayCheck, EndsTheDemoAtOnce)
{
    const SignalCase& c = GetParam();
    if (!ktest::haveProgram("setsid"))
        GTEST_SKIP() << "setsid not found";
    ktest::DemoRun demo;
    ASSERT_TRUE(demo.isValid());
    const SilentDisplay display;
    ASSERT_FALSE(display.name.isEmpty());

    QProcess run;
    run.setProcessEnvironment(demo.environment({{"DISPLAY", display.name}}));
    run.setWorkingDirectory(demo.path("."));
    // The demo leads a process group of its own, as a command typed at a terminal does.
    run.start("setsid", QStringList{"bash", ktest::sourcePath("scripts/demo")} + install);
    ASSERT_TRUE(run.waitForStarted(30000));
    ASSERT_TRUE(waitForDemoProcess(demo, run, [](const QString& line) { return line.contains("--demo-display-check"); }))
        << run.readAllStandardOutput().toStdString() << run.readAllStandardError().toStdString();

    const pid_t pid = static_cast<pid_t>(run.processId());
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(c.toGroup ? -pid : pid, c.signal);
    const bool ended = run.waitForFinished(120000);
    const qint64 took = sinceSignal.elapsed();
    if (!ended)
        run.kill();
    const std::string printed = (run.readAllStandardOutput() + run.readAllStandardError()).toStdString();
    ASSERT_TRUE(ended) << "the demo did not end\n" << printed;
    EXPECT_EQ(run.exitCode(), c.exitCode) << printed;
    // The check gives up 10 s after it starts: a demo that waits for that takes at least as long from the signal,
    // and one that acts at once takes a fraction of it, even on a loaded machine.
    EXPECT_LT(took, 8000) << "the demo waited for the display check";
    EXPECT_EQ(printed.find("does not answer"), std::string::npos) << printed;
    EXPECT_EQ(demo.leftProcesses().join('\n').toStdString(), "") << "processes left";
    EXPECT_EQ(demo.leftFolders().join(' ').toStdString(), "") << "the throw-away folder is left";
}

INSTANTIATE_TEST_SUITE_P(Signals, DemoSignalDuringDisplayCheck,
                         ::testing::Values(SignalCase{"Kill", SIGTERM, false, 143},
                                           SignalCase{"CtrlC", SIGINT, true, 130}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// SIGTERM to the demo while kyb runs on a display ends kyb and the simulator and removes the throw-away folder.
TEST(DemoSignal, TerminatedDemoLeavesNothingBehind)
{
    if (!ktest::haveProgram("Xvfb"))
        GTEST_SKIP() << "Xvfb not found";
    ktest::DemoRun demo;
    ASSERT_TRUE(demo.isValid());
    const ktest::VirtualDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";

    QProcessEnvironment env = demo.environment({{"DISPLAY", display.name()}});
    env.insert("ASAN_OPTIONS", ktest::asanOptionsOnX11(env.value("ASAN_OPTIONS")));
    QProcess run;
    run.setProcessEnvironment(env);
    run.start("bash", {ktest::sourcePath("scripts/demo")});
    ASSERT_TRUE(run.waitForStarted(30000));
    // kyb is up once a kyb, not the display check, runs with the demo's home.
    ASSERT_TRUE(waitForDemoProcess(demo, run, [](const QString& line) {
        return line.contains("/bin/kyb") && !line.contains("--demo-display-check");
    })) << run.readAllStandardOutput().toStdString() << run.readAllStandardError().toStdString();

    ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
    const bool ended = run.waitForFinished(120000);
    if (!ended)
        run.kill();
    EXPECT_TRUE(ended) << "the demo did not end at SIGTERM";
    EXPECT_EQ(demo.leftProcesses().join('\n').toStdString(), "") << "processes left";
    EXPECT_EQ(demo.leftFolders().join(' ').toStdString(), "") << "the throw-away folder is left";
}

}  // namespace
