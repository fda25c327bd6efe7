#pragma once

// What the command line asks of a start. A launcher passes the interface
// language first, optionally followed by "*loaderflag*", and a saved scan
// result second; a user or a desktop file passes the saved result alone.

#include <QString>

struct StartRoad {
    // Set the interface language to `language` (it may be empty).
    bool setLanguage = false;
    QString language;
    // Nothing was given: hand over to the enclosing loader, if there is one.
    bool askLoader = false;
    // The saved scan result to open, "" when none was named.
    QString rsfPath;
};

// Arguments are decoded as the system's locale encodes file names.
StartRoad ReadStartArguments(int argc, const char* const* argv);

// Makes `language` the interface language of this and later runs.
void setCurLanguage(const QString& language);
// Launches the loader application around this one; the program is not
// installed inside one here, so there is nothing to launch.
bool ZZManRunLoader();
