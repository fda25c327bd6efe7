/*
 * Checks the string table behind Tr, HasTr, TrCount and the Qt translator. Every key the windows
 * use must have a real text. A missing key falls back to itself, format keys fill their
 * placeholders, and count keys pick a singular text for one. Once installed, StringTableTranslator
 * answers only the "Localizable" context.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "StringTableTranslator.h"
#include "Tr.h"

namespace {

// Every key the windows and dialogs look up.
const char* const kKeys[] = {
    "WINDOW_TOP_TITLE",
    "COMM_BACK_BUTTON",
    "DEVICE_NAME_UNTITILED",
    "CHANG_DESTINATION",
    "CLEAR",
    "SEARCH_MENU",
    "RECENT_SEARCH",
    "RECENTS",
    "NO_RECENT_SEARCH",
    "READ_RSF_FAILED",
    "MENU_ABOUT_NAME",
    "MENU_CHECK_UPDTE",
    "MENU_PARTICIPATE",
    "MENU_HIDEN_SELF",
    "MENU_HIDEN_OTHER",
    "MENU_SHOW_ALL",
    "MENU_EXIT",
    "MENU_WINDOW",
    "MENU_MINIMIZE",
    "MENU_MAXIMIZE",
    "MENU_HELP",
    "MENU_ONLINE_HELP",
    "MENU_SUPPORT_CENTER",
    "QOV_TWO_DOCUMENT_TITLE",
    "QOV_TWO_DOCUMENT_DISCRIPTION",
    "QOV_TWO_EMAIL_TITLE",
    "QOV_TWO_EMAIL_DISCRIPTION",
    "QOV_TWO_PICTURE_TITLE",
    "QOV_TWO_PICTURE_DISCRIPTION",
    "QOV_TWO_MUSIC_TITLE",
    "QOV_TWO_MUSIC_DISCRIPTION",
    "QOV_TWO_ARCHIVES_TITLE",
    "QOV_TWO_ARCHIVES_DISCRIPTION",
    "QOV_TWO_MOVIE_TITLE",
    "QOV_TWO_MOVIE_DISCRIPTION",
    "QOV_TWO_OTHER_TITLE",
    "QOV_TWO_OTHER_DISCRIPTION",
    "QOV_TWO_CONTINUE_BUTTON",
    "QOV_TWO_IMPORT_BUTTON_TIP",
    "QOV_THREE_SCAN_BUTTON",
    "QOV_THREE_TABLEVIEW_DRIVES",
    "QOV_THREE_TABLEVIEW_SIZE",
    "QOV_THREE_TABLEVIEW_FILESYSTEM",
    "QOV_FOUR_ALL_FILES_SIZE",
    "QOV_FOUR_SELECT_FILES",
    "QOV_FOUR_FILESFOUND",
    "QOV_FOUR_REMAININGTIME",
    "QOV_FOUR_NO_VALUE_NOTE",
    "QOV_FOUR_NO_VALUE_IN_FOLDERS_NOTE",
    "QOV_FOUR_DEEPSCAN_NODE",
    "QOV_FOUR_SAVE_BUTTON_TIP",
    "QOV_FOUR_SELECT_TYPE_BUTTON_PATH",
    "QOV_FOUR_SELECT_TYPE_BUTTON_TYPE",
    "QOV_FOUR_SELECT_TYPE_BUTTON_TIME",
    "QOV_FOUR_TABLEVIEW_NAME",
    "QOV_FOUR_TABLEVIEW_SIZE",
    "QOV_FOUR_TABLEVIEW_PATH",
    "QOV_FOUR_TABLEVIEW_CREATED",
    "QOV_FOUR_RECOVERY_NODE",
    "QOV_FOUR_RECOVERY_WINDOW_SAVE_BUTTON",
    "QOV_FOUR_RECOVER_PROGRESS_TITLE",
    "QOV_FOUR_RECOVER_END_TITLE",
    "QOV_FOUR_RECOVER_END_NODE",
    "QOV_FOUR_RECOVER_NOTEND_NODE",
    "QOV_FOUR_RECOVERY_STOP_BUTTON",
    "QOV_FOUR_RECOVERY_STOP_TITLE",
    "QOV_FOUR_RECOVERY_STOP_NODE",
    "QOV_FOUR_RECOVERY_STOP_YES_BUTTON",
    "QOV_FOUR_RECOVERY_STOP_NO_BUTTON",
    "QOV_FOUR_RECOVERY_NO_SPACE_TITLE",
    "QOV_FOUR_RECOVERY_NO_SPACE_NODE",
    "QOV_FOUR_RECOVERY_NO_SPACE_AMOUNTS_NODE",
    "QOV_FOUR_RECOVER_NOTEND_ONE_PART_NODE",
    "QOV_FOUR_RECOVER_NOTEND_LEFT_NODE",
    "QOV_FOUR_RECOVER_NOTEND_FAILED_NODE",
    "READ_RSF_DAMAGED",
    "VOLUME_NOTICE_PERMISSION_TEXT",
    "QOV_FOUR_RECOVERY_NO_SPACE_YES_BUTTON",
    "QOV_FOUR_RECOVERY_NO_SPACE_NO_BUTTON",
    "QOV_FOUR_RECOVERY_NO_COMPETENCE_TITLE",
    "QOV_FOUR_RECOVERY_NO_COMPETENCE_NODE",
    "QOV_FOUR_RECOVERY_NO_COMPETENCE_YES_BUTTON",
    "QOV_FOUR_SAVE_SAME_PATH_TITLE",
    "QOV_FOUR_SAVE_SAME_PATH_NODE",
    "QOV_FOUR_SAVE_SAME_PATH_YES_BUTTON",
    "QOV_FOUR_SAVE_SAME_PATH_NO_BUTTON",
    "QOV_FOUR_SCAN_STOP_TITLE",
    "QOV_FOUR_SCAN_STOP_NODE",
    "QOV_FOUR_SCAN_STOP_YES_BUTTON",
    "QOV_FOUR_SCAN_STOP_NO_BUTTON",
    "QOV_FOUR_SCAN_BACKHOME_TITLE",
    "QOV_FOUR_SCAN_BACKHOME_NODE",
    "QOV_FOUR_SCAN_BACKHOME_YES_BUTTON",
    "QOV_FOUR_SCAN_BACKHOME_NO_BUTTON",
    "SAVE_SCAN_RESULT",
    "SAVE_RESULT_WAIT",
    "SAVE_SCAN_TIP",
    "SAVE_SAME_DISK_WARNING",
    "SAVE_SAME_DISK_PROMPT",
    "SAVE_CANNOT_WRITE",
    "LOAD_SCAN_RESULT",
    "LOAD_RESULT_WAIT",
    "CREATE_TIME_ROOT_NAME",
    "MODIFY_TIME_ROOT_NAME",
};

TEST(Texts, EveryKeyTheWindowsUseHasAText) {
    for (const char* key : kKeys) {
        // Tr returns the key itself for a missing entry, so the inequality check catches a miss
        // that a non-empty check alone would pass.
        EXPECT_TRUE(HasTr(key)) << key;
        EXPECT_FALSE(Tr(key).isEmpty()) << key;
        EXPECT_NE(Tr(key), QString::fromLatin1(key)) << key;
    }
}

TEST(Texts, AMissingKeyShowsAsItself) {
    EXPECT_FALSE(HasTr("NO_SUCH_KEY"));
    // A missing key is reported absent, and Tr shows the key as it stands.
    EXPECT_EQ(Tr("NO_SUCH_KEY"), "NO_SUCH_KEY");
}

TEST(Texts, FormatKeysTakeTheirArguments) {
    // Arguments fill placeholders by position, not by where they fall in the sentence: the size is
    // passed first, yet the count appears first in the text.
    EXPECT_EQ(Tr("QOV_FOUR_SELECT_FILES", "1.50 MB", "12"), "12 files selected, 1.50 MB in all");
    EXPECT_EQ(Tr("QOV_FOUR_FILESFOUND", "7"), "Files found: 7");
    // A looked-up text can itself be the argument of another key.
    EXPECT_EQ(Tr("MENU_ABOUT_NAME", Tr("WINDOW_TOP_TITLE")), "About Harbex Data Recovery");
    // The deep-scan note marks the words "Deep Scan" in its text.
    EXPECT_TRUE(Tr("QOV_FOUR_DEEPSCAN_NODE").contains("Deep Scan"));
}

// A count of one takes the singular wherever a count is shown.
TEST(Texts, CountsTakeTheSingularForOne) {
    // Each case gives the key, the count that chooses the singular or plural text, one or two
    // arguments, and the finished sentence.
    const struct {
        const char* key;
        uint64_t count;
        QString first, second;
        const char* expected;
    } cases[] = {
        {"QOV_FOUR_SELECT_FILES", 1, "6 bytes", "1", "1 file selected, 6 bytes in all"},
        {"QOV_FOUR_SELECT_FILES", 0, "0 bytes", "0", "0 files selected, 0 bytes in all"},
        {"QOV_FOUR_SELECT_FILES", 2, "12 bytes", "2", "2 files selected, 12 bytes in all"},
        {"QOV_FOUR_ALL_FILES_SIZE", 1, "6 bytes", "1", "1 file found, 6 bytes in all"},
        {"QOV_FOUR_ALL_FILES_SIZE", 3, "1.50 MB", "3", "3 files found, 1.50 MB in all"},
        {"QOV_FOUR_RECOVERY_FAILED_NODE", 1, "1", "1", "1 of 1 file could not be read or written."},
        {"QOV_FOUR_RECOVERY_FAILED_NODE", 4, "2", "4",
         "2 of 4 files could not be read or written."},
        // A key without a singular text keeps its one text.
        {"QOV_FOUR_FILESFOUND", 1, "1", "", "Files found: 1"},
    };
    for (const auto& c : cases) {
        // TrCount returns only the template; the arguments are filled afterwards with
        // QString::arg.
        const QString template_ = TrCount(c.key, c.count);
        // An empty second argument marks a one-placeholder template, which takes a single arg
        // call.
        const QString text =
            c.second.isEmpty() ? template_.arg(c.first) : template_.arg(c.first, c.second);
        EXPECT_EQ(text, c.expected) << c.key << " " << c.count;
    }
}

TEST(Texts, TheBridgesLookUpsReadTheTable) {
    StringTableTranslator translator;
    // Once installed, QCoreApplication::translate looks keys up in the table.
    QCoreApplication::installTranslator(&translator);
    EXPECT_EQ(QCoreApplication::translate("Localizable", "QOV_TWO_DOCUMENT_TITLE"), "Documents");
    EXPECT_EQ(QCoreApplication::translate("Localizable", "NO_SUCH_KEY"), "NO_SUCH_KEY");
    // Qt's own texts are left alone.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "QOV_TWO_DOCUMENT_TITLE"),
              "QOV_TWO_DOCUMENT_TITLE");
    // After removal the same lookup returns the source text, which shows that the table, not Qt,
    // supplied "Documents".
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(QCoreApplication::translate("Localizable", "QOV_TWO_DOCUMENT_TITLE"),
              "QOV_TWO_DOCUMENT_TITLE");
}

}  // namespace
