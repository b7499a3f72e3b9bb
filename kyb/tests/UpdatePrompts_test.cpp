// The two update offers: the version comparison, the once-a-month rule on both stores, and the questions asked
// (or not) for the service's answers.
#include "account/AccountState.h"
#include "platform/DefaultSettings.h"
#include "platform/ExtraCertificates.h"
#include "platform/Registry.h"
#include "tests/support/AccountServiceSim.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcess.h"
#include "tests/support/TemporaryRegistry.h"
#include "updates/UpdateOfferRule.h"
#include "updates/UpdatePrompts.h"
#include "downloads/DownloadManagerDialog.h"
#include "ModalDriver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <cstring>

using ktest::AccountServiceSim;

namespace {

const char* const demoToken = "demo-token-7f3c9a1e5b2d4c6f8a0e1b3d5f7a9c2e";
// %1 takes the product's name. The tests compare each question asked with exactly this text, so
// any change to the prompt's wording must be made here as well.
const QString question = "A new version of %1 is available to download.\nWould you like to update?";

// Parses one fixed local format only. Any other text gives an invalid QDateTime, which
// MonthRule::check asserts against before using it.
QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss");
}

struct VersionCase {
    const char* a;
    const char* b;
    // Only -1, 0 or 1. compareVersionStrings may return any magnitude, so the test reduces its
    // result to a sign before comparing.
    int sign;
};

class VersionStrings : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionStrings, CompareTheFirstFourNumericParts)
{
    const int result = compareVersionStrings(GetParam().a, GetParam().b);
    // (result > 0) - (result < 0) maps any int to its sign. For example, 3 gives 1 - 0 = 1 and -8
    // gives 0 - 1 = -1.
    EXPECT_EQ((result > 0) - (result < 0), GetParam().sign) << result;
}

INSTANTIATE_TEST_SUITE_P(Examples, VersionStrings,
                         ::testing::Values(VersionCase{"1.4.5", "1.4.4.1", 1}, VersionCase{"1.10", "1.9", 1},
                                           VersionCase{"1.4", "1.4.0.0", 0}, VersionCase{"1.4.4.1.9", "1.4.4.1", 0},
                                           VersionCase{"1.x", "1.0", 0}, VersionCase{"1.4.4.1", "1.4.5", -1},
                                           VersionCase{"", "0", 0}, VersionCase{"2..1", "2.0.1", 0},
                                           VersionCase{"1.4.4.2", "1.4.4.1", 1}, VersionCase{" 2", "1", 1}, VersionCase{"1.4b", "1.4", -1}));

TEST(VersionStringsDifference, IsTheFirstDifferingPartAndStaysInRange)
{
    // The result is the difference of the first differing parts: 7 - 4 = 3, and 2 - 10 = -8 for
    // the second line.
    EXPECT_EQ(compareVersionStrings("1.4.7", "1.4.4"), 3);
    EXPECT_EQ(compareVersionStrings("1.2", "1.10"), -8);
    // The plain difference here, 2147483647 - (-2147483648), does not fit in an int, so only a
    // positive sign is required.
    EXPECT_GT(compareVersionStrings("2147483647", "-2147483648"), 0);
}

// The rule on both stores, with a fixed clock.
struct MonthCase {
    const char* name;
    const char* first;
    const char* firstVersion;
    const char* second;
    const char* secondVersion;
    // Whether the second takeUpdateOffer offers again. When it does not, the store must still hold
    // the first version.
    bool offeredAgain;
};

class MonthRule : public ::testing::TestWithParam<MonthCase> {
protected:
    void SetUp() override
    {
        // Both tests write their records inside registryDir_, so a directory that could not be
        // made ends the test here.
        ASSERT_TRUE(registryDir_.isValid());
    }
    // An empty function gives the clock back. Without this, the installed lambda would still refer
    // to check's local now after check returned.
    void TearDown() override { setUpdateClock({}); }
    void check(UpdateOfferStore& store)
    {
        QDateTime now = at(GetParam().first);
        ASSERT_TRUE(now.isValid());
        // Captured by reference, so assigning to now below moves the clock without installing
        // another function.
        setUpdateClock([&now] { return now; });
        // A fresh store holds no records, so the first offer is always expected to be taken and
        // recorded with the current time.
        EXPECT_TRUE(takeUpdateOffer(store, GetParam().firstVersion));
        EXPECT_EQ(store.lastVersion(), QString(GetParam().firstVersion));
        EXPECT_EQ(store.lastCheck(), now);
        now = at(GetParam().second);
        // For ExactlyOneMonth, the second call comes one calendar month to the second after the
        // first and is offered again; in JustBeforeOneMonth it comes one second earlier and is
        // not.
        EXPECT_EQ(takeUpdateOffer(store, GetParam().secondVersion), GetParam().offeredAgain);
        EXPECT_EQ(store.lastVersion(), QString(GetParam().offeredAgain ? GetParam().secondVersion
                                                                        : GetParam().firstVersion));
    }

    ktest::TemporaryRegistry registryDir_;
};

TEST_P(MonthRule, OnTheSettingsStore)
{
    QSettings settings(registryDir_.filePath("scope.conf"), QSettings::NativeFormat);
    SettingsOfferStore store(settings);
    check(store);
}

TEST_P(MonthRule, OnTheRegistryStore)
{
    RegistryOfferStore store("Belmo Studio", "2.0");
    check(store);
    // The registry store writes under the product's key and the version given to it, and this
    // lookup checks that full path.
    EXPECT_TRUE(platform::Registry(platform::Registry::Hive::CurrentUser)
                    .value("SOFTWARE\\Belmo Group\\Belmo Studio\\2.0", "updaterLastVersion")
                    .has_value());
}

// A month is a calendar month, not a count of days. From the last day of a 31-day month, the last
// day of the following shorter month counts as a month at the same hour but not an hour earlier. A
// different version is offered the next day. A clock set back never completes a month.
INSTANTIATE_TEST_SUITE_P(
    Offers, MonthRule,
    ::testing::Values(
        MonthCase{"NextDay", "2027-03-15 10:00:00", "1.4.5", "2027-03-16 10:00:00", "1.4.5", false},
        MonthCase{"ThirtyOneDaysLater", "2027-03-15 10:00:00", "1.4.5", "2027-04-15 10:00:01", "1.4.5", true},
        MonthCase{"ExactlyOneMonth", "2027-03-15 10:00:00", "1.4.5", "2027-04-15 10:00:00", "1.4.5", true},
        MonthCase{"JustBeforeOneMonth", "2027-03-15 10:00:00", "1.4.5", "2027-04-15 09:59:59", "1.4.5", false},
        MonthCase{"NewVersionNextDay", "2027-03-15 10:00:00", "1.4.5", "2027-03-16 10:00:00", "1.4.6", true},
        MonthCase{"LastDayOfMonthReachesTheNextMonthsLastDay", "2027-01-31 10:00:00", "1.4.5",
                  "2027-02-28 10:00:00", "1.4.5", true},
        MonthCase{"LastDayOfMonthNotYet", "2027-01-31 10:00:00", "1.4.5", "2027-02-28 09:00:00", "1.4.5", false},
        MonthCase{"ClockWentBack", "2027-03-15 10:00:00", "1.4.5", "2027-03-01 10:00:00", "1.4.5", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MonthRuleStoredValues, AnUnreadableCheckTimeCountsAsNeverOffered)
{
    ktest::TemporaryRegistry registry;
    platform::Registry user(platform::Registry::Hive::CurrentUser);
    user.setValue("SOFTWARE\\Belmo Group\\P\\1", "updaterLastVersion", "2");
    user.setValue("SOFTWARE\\Belmo Group\\P\\1", "updaterLastCheck", "yesterday-ish");
    RegistryOfferStore store("P", "1");
    // The check time does not parse, so even the version already recorded, "2", is offered again.
    EXPECT_TRUE(takeUpdateOffer(store, "2"));
}

// The prompts against the simulator, with a fixed clock and the questions answered by the test.
class Prompts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Records from an earlier test would hold back the first offer, so both keys are removed
        // before the clock is pointed at now_.
        QSettings().remove("updaterLastVersion");
        QSettings().remove("updaterLastCheck");
        // Tests move time by changing now_; the lambda reads it on each call.
        setUpdateClock([this] { return now_; });
        accountState = AccountState();
        accountState.authToken = demoToken;
        // An empty cache folder means the installer test's file check can only see this test's
        // download.
        QDir(DownloadManagerDialog::cacheFolder()).removeRecursively();
    }
    void TearDown() override
    {
        setUpdateClock({});
        accountState = AccountState();
        QSettings().remove("updaterLastVersion");
        QSettings().remove("updaterLastCheck");
    }
    // Tests that talk to the service call this first. The scenario JSON picks the simulator's
    // answers, and "{}" leaves its defaults.
    void start(const char* scenario = "{}")
    {
        sim_ = std::make_unique<AccountServiceSim>(QJsonDocument::fromJson(scenario).object());
        ASSERT_TRUE(sim_->isRunning());
        ASSERT_TRUE(platform::installExtraCaCertificates());
    }
    // Counts requests on the update endpoint. This tells a repeated request apart from a repeated
    // question.
    int updateRequests() const { return sim_->requestsTo("/api/kyb/v2/kybs/update_required.json").size(); }

    QDateTime now_ = at("2027-05-10 12:00:00");
    std::unique_ptr<AccountServiceSim> sim_;
};

TEST_F(Prompts, SelfUpdateAsksOncePerMonthAndNoStillCounts)
{
    start();
    {
        ktest::MessageBoxAnswerer answer(QMessageBox::No);
        // Answering No still writes the offer's records, as the stored version shows below.
        EXPECT_FALSE(checkSelfUpdate());
        EXPECT_EQ(answer.texts, QStringList{question.arg("Kestrune")});
        EXPECT_EQ(answer.titles, QStringList{"Kestrune"});
    }
    EXPECT_TRUE(accountState.selfUpdateAvailable);
    EXPECT_NE(accountState.selfUpdateLink.find("/files/KestruneSetup-1.4.5"), std::string::npos);
    EXPECT_EQ(QSettings().value("updaterLastVersion").toString(), "1.4.5");

    now_ = now_.addDays(1);
    {
        ktest::MessageBoxAnswerer answer(QMessageBox::No);
        // One day later within the month: the same version is not asked about again.
        EXPECT_FALSE(checkSelfUpdate());
        EXPECT_TRUE(answer.texts.isEmpty());
    }
    EXPECT_TRUE(accountState.selfUpdateAvailable);   // the link still shows the update
    // Two requests in total. The service is asked on every check; only the question is limited to
    // once a month.
    EXPECT_EQ(updateRequests(), 2);
}

TEST_F(Prompts, SelfUpdateYesDownloadsAndStartsTheInstaller)
{
    start();
    // Set only around checkSelfUpdate and cleared right after it, so other tests never see it.
    qputenv("KESTRUNE_SHELL_OPEN", "/bin/true");
    ktest::MessageBoxAnswerer answer(QMessageBox::Yes);
    // The second function says when the dialog is ready (the install button is enabled), and the
    // first then clicks that button.
    ktest::WhenShown<DownloadManagerDialog> install(
        [](DownloadManagerDialog* dialog) { dialog->findChild<QPushButton*>("installButton")->click(); },
        [](DownloadManagerDialog* dialog) { return dialog->findChild<QPushButton*>("installButton")->isEnabled(); });
    EXPECT_TRUE(checkSelfUpdate());
    qunsetenv("KESTRUNE_SHELL_OPEN");
    EXPECT_EQ(answer.texts.size(), 1);
    EXPECT_EQ(install.count(), 1);
    // The installer is fetched exactly once, from the path of the link the check stored in
    // accountState.
    EXPECT_EQ(sim_->requestsTo(QUrl(QString::fromStdString(accountState.selfUpdateLink)).path()).size(), 1);
}

struct AnswerCase {
    const char* name;
    const char* scenario;
    bool available;   // AccountState's selfUpdateAvailable afterwards
};

class SelfUpdateAnswers : public Prompts, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(SelfUpdateAnswers, NeverAskWithoutANewerVersionAndALink)
{
    // short only for the stalled service: a slow answer must not pass for a stall
    qputenv("KESTRUNE_REQUEST_TIMEOUT_MS", std::strcmp(GetParam().name, "Stall") == 0 ? "800" : "30000");
    // Each parameter replaces the simulator's answer on the update endpoint.
    start(GetParam().scenario);
    ktest::MessageBoxAnswerer answer(QMessageBox::No);
    EXPECT_FALSE(checkSelfUpdate());
    qunsetenv("KESTRUNE_REQUEST_TIMEOUT_MS");
    EXPECT_TRUE(answer.texts.isEmpty()) << answer.texts.join("|").toStdString();
    EXPECT_EQ(accountState.selfUpdateAvailable, GetParam().available);
    // Nothing asked means nothing recorded, so a later real offer is not held back by a month.
    EXPECT_FALSE(QSettings().contains("updaterLastVersion"));
    // Exactly one request, even for the stall and error answers.
    EXPECT_EQ(updateRequests(), 1);
}

// NotNewer sends a space-padded version that must not count as newer. NoLink sends a newer version
// without download links. The others send error statuses, no answer, or a body that does not
// parse. In every case nothing is asked and no update is shown.
INSTANTIATE_TEST_SUITE_P(
    Service, SelfUpdateAnswers,
    ::testing::Values(
        AnswerCase{"NotNewer", R"({"routes": {"/api/kyb/v2/kybs/update_required.json": {"json":
            {"version": " 1.4.4.1 ", "download_link32": "https://x/a.exe", "download_link64": "https://x/a.exe"}}}})",
                   false},
        AnswerCase{"NoLink", R"({"routes": {"/api/kyb/v2/kybs/update_required.json": {"json": {"version": "9.0"}}}})",
                   false},
        AnswerCase{"NoUpdateRequired", R"({"routes": {"/api/kyb/v2/kybs/update_required.json": {"status": 422}}})",
                   false},
        AnswerCase{"Unauthorized", R"({"routes": {"/api/kyb/v2/kybs/update_required.json": {"status": 401}}})",
                   false},
        AnswerCase{"Stall", R"({"routes": {"/api/kyb/v2/kybs/update_required.json": {"stall": true}}})", false},
        AnswerCase{"Malformed", R"({"routes": {"/api/kyb/v2/kybs/update_required.json": {"malformed": true}}})",
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Prompts, OfflineAsksTheServiceNothing)
{
    start();
    // Set beforehand so the test can see the offline check clear it.
    accountState.offlineMode = true;
    accountState.selfUpdateAvailable = true;
    EXPECT_FALSE(checkSelfUpdate());
    EXPECT_FALSE(accountState.selfUpdateAvailable);
    EXPECT_EQ(updateRequests(), 0);
}

// Product offers are recorded in the registry under the installed version's key, so a newly
// installed version starts with no records. No simulator is started, because an answer of No
// fetches nothing.
TEST_F(Prompts, ProductOfferKeepsItsRecordsUnderTheInstalledVersion)
{
    ktest::TemporaryRegistry registry;
    ApplicationInfo offered;
    offered.productName = "Belmo Studio";
    offered.versionName = "2.1";
    offered.downloadLink = "https://127.0.0.1:1/files/never.exe";
    InstalledProduct installed{"Belmo Studio", "2.0", L"", L""};
    platform::Registry user(platform::Registry::Hive::CurrentUser);
    const QString key20 = "SOFTWARE\\Belmo Group\\Belmo Studio\\2.0";
    const QString key21 = "SOFTWARE\\Belmo Group\\Belmo Studio\\2.1";

    {
        ktest::MessageBoxAnswerer answer(QMessageBox::No);
        EXPECT_FALSE(askProductUpdate(&offered, &installed));
        EXPECT_EQ(answer.texts, QStringList{question.arg("Belmo Studio")});
    }
    EXPECT_EQ(user.value(key20, "updaterLastVersion"), QString("2.1"));
    now_ = now_.addDays(1);
    {
        ktest::MessageBoxAnswerer answer(QMessageBox::No);
        EXPECT_FALSE(askProductUpdate(&offered, &installed));
        EXPECT_TRUE(answer.texts.isEmpty());
    }
    // 2.1 installed and 2.2 offered the next day: new records under 2.1, asked at once.
    installed.version = "2.1";
    offered.versionName = "2.2";
    {
        ktest::MessageBoxAnswerer answer(QMessageBox::No);
        EXPECT_FALSE(askProductUpdate(&offered, &installed));
        EXPECT_EQ(answer.texts.size(), 1);
    }
    EXPECT_EQ(user.value(key21, "updaterLastVersion"), QString("2.2"));
    // The offer of 2.2 leaves the records under 2.0 as they were.
    EXPECT_EQ(user.value(key20, "updaterLastVersion"), QString("2.1"));
    // Not installed: the key is the offered version.
    {
        ktest::MessageBoxAnswerer answer(QMessageBox::No);
        offered.versionName = "3.0";
        // With no installed product, the offered version names the key instead.
        EXPECT_FALSE(askProductUpdate(&offered, nullptr));
        EXPECT_EQ(answer.texts.size(), 1);
    }
    EXPECT_TRUE(user.value("SOFTWARE\\Belmo Group\\Belmo Studio\\3.0", "updaterLastCheck").has_value());
    // No offer: the call returns false and asks nothing.
    EXPECT_FALSE(askProductUpdate(nullptr, &installed));
}

TEST_F(Prompts, ProductOfferYesStartsTheProductsInstaller)
{
    start();
    ktest::TemporaryRegistry registry;
    ApplicationInfo offered;
    offered.productName = "Belmo Studio";
    offered.versionName = "3.2.1";
    // The link points at the simulator's file route, so the download lands in the cache folder
    // under the link's file name.
    offered.downloadLink = sim_->url("/files/BelmoStudio-3.2.1.exe").toString().toStdString();
    InstalledProduct installed{"Belmo Studio", "3.0", L"", L""};
    qputenv("KESTRUNE_SHELL_OPEN", "/bin/true");
    ktest::MessageBoxAnswerer answer(QMessageBox::Yes);
    ktest::WhenShown<DownloadManagerDialog> install(
        [](DownloadManagerDialog* dialog) { dialog->findChild<QPushButton*>("installButton")->click(); },
        [](DownloadManagerDialog* dialog) { return dialog->findChild<QPushButton*>("installButton")->isEnabled(); });
    EXPECT_TRUE(askProductUpdate(&offered, &installed));
    qunsetenv("KESTRUNE_SHELL_OPEN");
    EXPECT_EQ(install.count(), 1);
    EXPECT_TRUE(QFile::exists(DownloadManagerDialog::cacheFolder() + "/BelmoStudio-3.2.1.exe"));
}

}  // namespace

// Offer records that cannot be written (a disk with room for the lock file only: here a file size limit of 192 bytes)
// leave both stores' files as they were,
// the records of other products and the sign-in's "Login" with them, and the store says so.
TEST(OfferRecords, ThatCannotBeWrittenKeepTheFilesAndAreReported)
{
    ktest::TemporaryRegistry registry;
    {
        QSettings scope = platform::defaultSettings();
        scope.setValue("Login", "demo@belmo.example");
        scope.setValue("updaterLastVersion", "1.4.5");
        scope.setValue("updaterLastCheck", at("2027-03-15 10:00:00"));
        scope.setValue("padding", QString(300, 'p'));   // larger than the room left on the disk
    }
    // Another product's record, written before any limit, whose bytes must still be there at the
    // end.
    ASSERT_TRUE(RegistryOfferStore("Belmo Measure", "1.0").record("1.1", at("2027-03-15 10:00:00")));
    ASSERT_TRUE(platform::Registry(platform::Registry::Hive::CurrentUser)
                    .setValue("SOFTWARE\\Belmo Group\\Belmo Measure", "Install_Dir", "/opt/belmo/" + QString(300, 'm')));
    const QString scopeFile = platform::defaultSettingsPath();
    const QString userFile = platform::Registry(platform::Registry::Hive::CurrentUser).writeFile();
    const QByteArray scopeBefore = ktest::readFile(scopeFile);
    const QByteArray userBefore = ktest::readFile(userFile);
    ASSERT_TRUE(scopeBefore.contains("Login=demo@belmo.example"));
    ASSERT_TRUE(userBefore.contains("Measure"));

    // The file size limit is set only in a child process, so this process keeps writing freely.
    // Codes 10 to 12 tell which step went wrong.
    const int code = ktest::exitCodeInChild([&] {
        ktest::FileSizeLimit limit(192);
        // Without the limit, the writes below would succeed and prove nothing.
        if (!limit.active())
            return 10;
        QSettings scope = platform::defaultSettings();
        SettingsOfferStore own(scope);
        // record must report failure when its write could not be made.
        if (own.record("1.4.6", at("2027-04-20 10:00:00")))
            return 11;
        RegistryOfferStore product("Belmo Studio", "2.0");
        if (product.record("2.1", at("2027-04-20 10:00:00")))
            return 12;
        return 0;
    });
    EXPECT_EQ(code, 0);
    // Compared byte for byte: a failed write must not leave a shortened or rewritten file.
    EXPECT_EQ(ktest::readFile(scopeFile).toStdString(), scopeBefore.toStdString());
    EXPECT_EQ(ktest::readFile(userFile).toStdString(), userBefore.toStdString());
}
