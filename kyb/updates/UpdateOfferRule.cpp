/*
 * Decides whether an update may be offered, and stores which version was last offered and when,
 * either in a QSettings scope or under a key in the current user's registry. Both stores use the
 * same two value names. takeUpdateOffer reads them through the UpdateOfferStore interface,
 * compares them with the time from updateClockNow, and records the offer before it returns true.
 * The clock is one process-wide function that setUpdateClock replaces.
 */
#include "updates/UpdateOfferRule.h"

#include "platform/Registry.h"
#include "platform/SettingsLock.h"

#include <QSettings>

namespace {

const QString versionValue = QStringLiteral("updaterLastVersion");
const QString checkValue = QStringLiteral("updaterLastCheck");

std::function<QDateTime()>& clockFunction()
{
    // A function-local static, so one clock is shared by every caller; while it is empty,
    // updateClockNow falls back to the system clock.
    static std::function<QDateTime()> clock;
    return clock;
}

platform::Registry userRegistry()
{
    return platform::Registry(platform::Registry::Hive::CurrentUser);
}

}  // namespace

std::optional<QString> SettingsOfferStore::lastVersion() const
{
    const QVariant stored = settings_.value(versionValue);
    if (!stored.isValid())
        return std::nullopt;
    return stored.toString();
}

QDateTime SettingsOfferStore::lastCheck() const
{
    return settings_.value(checkValue).toDateTime();
}

bool SettingsOfferStore::record(const QString& version, const QDateTime& when)
{
    return platform::writeSettings(settings_, [&](QSettings& change) {
        change.setValue(versionValue, version);
        // Both values are written in one writeSettings call, and record returns that call's
        // result.
        change.setValue(checkValue, when);
    });
}

RegistryOfferStore::RegistryOfferStore(const QString& productName, const QString& versionKey)
    : keyPath_(QStringLiteral("SOFTWARE\\Belmo Group\\") + productName + QLatin1Char('\\') + versionKey)
{
}

std::optional<QString> RegistryOfferStore::lastVersion() const
{
    return userRegistry().value(keyPath_, versionValue);
}

QDateTime RegistryOfferStore::lastCheck() const
{
    // Kept as ISO 8601 text with its UTC offset; anything else reads as never.
    const auto stored = userRegistry().value(keyPath_, checkValue);
    return stored ? QDateTime::fromString(*stored, Qt::ISODateWithMs) : QDateTime();
}

bool RegistryOfferStore::record(const QString& version, const QDateTime& when)
{
    platform::Registry registry = userRegistry();
    // The check time is written only when the version write succeeded, because && stops at the
    // first failure. Converting to the time's own offset makes the ISO text end in that UTC
    // offset, so lastCheck reads back the same instant.
    return registry.setValue(keyPath_, versionValue, version) &&
           registry.setValue(keyPath_, checkValue,
                             when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODateWithMs));
}

void setUpdateClock(std::function<QDateTime()> clock)
{
    clockFunction() = std::move(clock);
}

QDateTime updateClockNow()
{
    const auto& clock = clockFunction();
    return clock ? clock() : QDateTime::currentDateTime();
}

bool takeUpdateOffer(UpdateOfferStore& store, const QString& version)
{
    // A missing version reads as the offered one, so the decision then rests on the check time
    // alone; an invalid check time always leads to an offer.
    const QString last = store.lastVersion().value_or(version);
    const QDateTime when = store.lastCheck();
    // Example: a version last offered on the 15th at noon, local time, is held back until noon on
    // the 15th of the next month; any other version is offered at once.
    const QDateTime now = updateClockNow();
    // The month is counted in local time, so the last day of a month moves to the last day of the next one.
    if (!last.isNull() && when.isValid() && last == version && now < when.toLocalTime().addMonths(1))
        return false;
    store.record(version, now);   // the offer is made even where it could not be recorded
    return true;
}
