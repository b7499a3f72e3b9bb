/*
 * Signs the user in from the saved login file when it holds a usable token, and otherwise through
 * the login dialog; mode 2 always shows the dialog. signIn returns 1 once the account state holds
 * a sign-in and 0 when the dialog was cancelled. The file keeps uok and the auth token enciphered
 * with the machine identifier as passphrase, while the account state gets them deciphered.
 */
#include "kyb/signin/SignIn.h"

#include <QSettings>
#include <QVariant>

#include "kyb/account/AccountState.h"
#include "kyb/storage/AppDataFolders.h"
#include "kyb/account/ServerAPI.h"
#include "kyb/dialogs/LoginDialog.h"
#include "kyb/signin/SavedLoginFile.h"
#include "platform/DefaultSettings.h"
#include "platform/MachineIdentifier.h"
#include "platform/SettingsLock.h"

namespace {
const QString loginKey = QStringLiteral("Login");
}  // namespace

QString savedLoginPath()
{
    return appDataPath() + QStringLiteral("kyb.dat");
}

bool loadSavedLogin()
{
    SavedLogin saved;
    if (!SavedLoginFile(savedLoginPath()).read(&saved))
        return false;
    const std::string passphrase = platform::machineIdentifier();
    accountState.login = saved.login.toStdWString();
    accountState.machineRecordId = saved.machineRecordId;
    accountState.uok = ServerAPI::decryptString(saved.uok, passphrase);
    accountState.authToken = ServerAPI::decryptString(saved.authToken, passphrase);
    // Only a deciphered auth token that is not empty counts as a saved sign-in.
    return !accountState.authToken.empty();
}

// Returns 0 when the dialog is accepted, with the entered login written to *login, and 1
// otherwise.
int runLoginDialog(std::string machineIdentifier, QString* login, int mode)
{
    LoginDialog dialog(std::move(machineIdentifier), login, mode);
    if (dialog.exec() != QDialog::Accepted)
        return 1;
    *login = dialog.login();
    return 0;
}

int signIn(int mode)
{
    if (mode != 2 && loadSavedLogin())
        return 1;

    const std::string machineIdentifier = platform::machineIdentifier();
    QString login = platform::defaultSettings().value(loginKey).toString();
    const SavedLoginFile savedFile(savedLoginPath());
    if (runLoginDialog(machineIdentifier, &login, mode) != 0) {
        // A cancelled dialog also removes the saved file, so the next start cannot sign in from it
        // and shows the dialog again.
        savedFile.remove();
        return 0;
    }

    accountState.login = login.toStdWString();
    {
        // Not written (a full disk): the next dialog starts with the login before.
        QSettings scope = platform::defaultSettings();
        platform::writeSettings(scope, [&](QSettings& change) { change.setValue(loginKey, login); });
    }

    // Here accountState holds uok and the token enciphered: the record copies them first, and only
    // then are they replaced by their deciphered form. Swapping these steps would save the
    // deciphered values.
    SavedLogin saved;
    saved.login = login;
    saved.machineRecordId = accountState.machineRecordId;
    saved.uok = accountState.uok;
    saved.authToken = accountState.authToken;
    accountState.uok = ServerAPI::decryptString(saved.uok, machineIdentifier);
    accountState.authToken = ServerAPI::decryptString(saved.authToken, machineIdentifier);
    // A file that cannot be written only means the next start asks again.
    savedFile.write(saved);
    return 1;
}
