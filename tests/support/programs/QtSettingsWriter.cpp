// Another program on the same settings file: sets one key through Qt's own QSettings, as product installers and
// other Qt programs do. Arguments: file, key, value, and optionally a file to wait for: QSettings then holds its
// lock in the middle of the write, after it read the file and before it writes it, until that file exists. The
// bytes are those of QSettings::IniFormat; only the wait is added.
// Prints "holding" when the wait starts. Exit code 0 when the write succeeded, 2 when it failed.
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

QString goFile;
QString scratchDir;
int scratchFiles = 0;

QString scratchFile()
{
    return scratchDir + QStringLiteral("/%1.ini").arg(++scratchFiles);
}

bool readIni(QIODevice& device, QSettings::SettingsMap& map)
{
    const QString copy = scratchFile();
    {
        QFile file(copy);
        if (!file.open(QIODevice::WriteOnly) || file.write(device.readAll()) < 0)
            return false;
    }
    QSettings ini(copy, QSettings::IniFormat);
    for (const QString& key : ini.allKeys())
        map.insert(key, ini.value(key));
    return true;
}

bool writeIni(QIODevice& device, const QSettings::SettingsMap& map)
{
    std::printf("holding\n");
    std::fflush(stdout);
    for (int i = 0; i < 6000 && !QFile::exists(goFile); ++i)
        QThread::msleep(10);
    const QString copy = scratchFile();
    {
        QSettings ini(copy, QSettings::IniFormat);
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            ini.setValue(it.key(), it.value());
        ini.sync();
        if (ini.status() != QSettings::NoError)
            return false;
    }
    QFile file(copy);
    return file.open(QIODevice::ReadOnly) && device.write(file.readAll()) >= 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 64;
    QTemporaryDir scratch;
    scratchDir = scratch.path();
    goFile = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    const QSettings::Format format =
        goFile.isEmpty() ? QSettings::IniFormat : QSettings::registerFormat(QStringLiteral("ini"), readIni, writeIni);
    QSettings settings(QString::fromLocal8Bit(argv[1]), format);
    settings.setValue(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    settings.sync();
    return settings.status() == QSettings::NoError ? 0 : 2;
}
