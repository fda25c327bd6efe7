/*
 * Tests for the start-up helpers. The first test passes argument lists to ReadStartArguments and
 * checks the language, loader request and saved-result path it finds in each. The remaining tests
 * cover the update check: when a check is due from a stored time, how VersionCheckOf reads a build
 * number from a property list, and how KvUpdateCheck finishes when nothing answers. Each
 * table-driven test loops over its cases and streams the case's key into every failure message.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantList>

#include <string>
#include <vector>

#include "KvNotificationCenter.h"
#include "KvNotificationNames.h"
#include "StartArguments.h"
#include "UpdateCheck.h"

namespace {

TEST(StartArgumentsTest, LanguageLoaderAndSavedResult) {
    // An existing file opens whatever its name; a path is never a language.
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A real file with a space in its name and no extension, so the table can show that an
    // existing file counts as a saved result whatever its name.
    const std::string existing = folder.filePath("card scan").toStdString();
    QFile made(QString::fromStdString(existing));
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    // Each case gives the arguments after the program name and the fields ReadStartArguments must
    // fill. By the table, a first argument that is not a known language ends the language search:
    // "xx" sets nothing and does not ask for the loader, and "scan.Harbex" before "en" leaves the
    // language unset. Only an empty or missing argument asks for the loader. A path counts only if
    // it ends in ".Harbex" or names an existing file, so "old.Harbex/scan" and "scan.txt" give no
    // path. A non-ASCII path given as UTF-8 bytes must arrive as the QString of the same
    // characters.
    const struct {
        std::vector<std::string> arguments;
        bool setLanguage;
        const char* language;
        bool askLoader;
        QString rsfPath;
    } cases[] = {
        {{"de*loaderflag*"}, true, "de", false, ""},
        {{"*loaderflag*"}, true, "", false, ""},
        {{"fr"}, true, "fr", false, ""},
        {{"pt-BR"}, true, "pt-BR", false, ""},
        {{""}, false, "", true, ""},
        {{}, false, "", true, ""},
        {{"xx"}, false, "", false, ""},
        {{"de", "fr"}, true, "de", false, ""},
        {{"en", "/home/u/scan.Harbex"}, true, "en", false, "/home/u/scan.Harbex"},
        {{"/home/u/scan.Harbex"}, false, "", false, "/home/u/scan.Harbex"},
        {{"scan.Harbex", "en"}, false, "", false, "scan.Harbex"},
        {{"en", "/home/u/old.Harbex/scan"}, true, "en", false, ""},
        {{"en", "/home/u/scan.txt"}, true, "en", false, ""},
        {{"/home/u/scan.txt"}, false, "", false, ""},
        {{existing}, false, "", false, QString::fromStdString(existing)},
        {{"en", existing}, true, "en", false, QString::fromStdString(existing)},
        {{"/home/u/Gr\xc3\xbc\xc3\x9f\xe5\x86\x99\xe7\x9c\x9f.Harbex"},
         false,
         "",
         false,
         QStringLiteral("/home/u/Gr\u00fc\u00df\u5199\u771f.Harbex")},
    };
    for (const auto& start : cases) {
        // argv[0] is the program name, as main receives it; the pointers stay valid because each
        // case's strings live as long as the table.
        std::vector<const char*> argv = {"harbex"};
        for (const std::string& argument : start.arguments)
            argv.push_back(argument.c_str());
        const StartRoad road = ReadStartArguments(static_cast<int>(argv.size()), argv.data());
        // The first argument labels failures; an empty list is labelled "(none)".
        const std::string name = start.arguments.empty() ? "(none)" : start.arguments[0];
        EXPECT_EQ(road.setLanguage, start.setLanguage) << name;
        EXPECT_EQ(road.language, start.language) << name;
        EXPECT_EQ(road.askLoader, start.askLoader) << name;
        EXPECT_EQ(road.rsfPath, start.rsfPath) << name;
    }
    // No loader here: the start goes on.
    EXPECT_FALSE(ZZManRunLoader());
}

TEST(UpdateCheckTest, ACheckIsDueAWeekAfterTheLastOrWhenUnknown) {
    // A fixed "now", so every stored time below is a known distance before it.
    const QDateTime now(QDate(2026, 12, 11), QTime(10, 0));
    const auto ago = [&](qint64 seconds) {
        // Stored times are written in kCheckTimeFormat, the format IsUpdateCheckDue parses.
        return now.addSecs(-seconds).toString(QLatin1String(kCheckTimeFormat));
    };
    // Six days and 23 hours is not due, exactly seven days is, so the week boundary is inclusive.
    // Text that does not parse is due without counting as a first start; an empty or blank value
    // is a first start.
    const struct {
        QString stored;
        bool due;
        bool firstStart;
    } cases[] = {
        {ago(6 * 86400 + 23 * 3600), false, false},
        {ago(7 * 86400), true, false},
        {ago(30 * 86400), true, false},
        {"last tuesday", true, false},
        {"", true, true},
        {" ", true, true},
    };
    for (const auto& check : cases) {
        const UpdateDue due = IsUpdateCheckDue(check.stored, now);
        EXPECT_EQ(due.due, check.due) << check.stored.toStdString();
        EXPECT_EQ(due.firstStart, check.firstStart) << check.stored.toStdString();
    }
}

TEST(UpdateCheckTest, ReadsTheAnnouncedBuild) {
    // The VersionCheck key follows a nested dict whose own keys must not be mistaken for it.
    const QByteArray list =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
        "<key>Links</key><dict><key>Other</key><string>x</string></dict>"
        "<key>VersionCheck</key><integer>42</integer></dict></plist>";
    EXPECT_EQ(VersionCheckOf(list), 42);
    // A list without the key, text that is not a list, and empty input all give 0.
    EXPECT_EQ(VersionCheckOf("<plist><dict><key>Name</key><string>7</string></dict></plist>"), 0);
    EXPECT_EQ(VersionCheckOf("not a list"), 0);
    EXPECT_EQ(VersionCheckOf(""), 0);
}

TEST(UpdateCheckTest, AnUnreachableListEndsOnceAndIsNotNewer) {
    KvUpdateCheck check;
    std::vector<bool> answers;
    // Every finished signal is recorded, so the test can count how many times the check ends.
    QObject::connect(&check, &KvUpdateCheck::finished,
                     [&](bool newer) { answers.push_back(newer); });
    // Nothing listens there; the limit ends it if the refusal does not.
    check.start(QStringLiteral("http://127.0.0.1:9/list.plist"), 1, 2000);
    // The wait is bounded at five seconds and pumps events in 50 ms slices until the first answer
    // arrives.
    QDeadlineTimer deadline(5000);
    while (answers.empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // One more event pass, so that a second finished signal would show up in the size check.
    QCoreApplication::processEvents();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]);
}

}  // namespace
