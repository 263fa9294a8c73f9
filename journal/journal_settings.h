#pragma once

#include <QString>

#include <optional>

namespace morvelt {

// The journal set once for a whole line, for every start without --journal
// (the desktop menu, the bench shortcuts, reading back), in the [journal]
// section of morvelt.conf:
//
//   [journal]
//   on=true                                   keep the journal (false: none)
//   target="postgresql://bench@db.local/line" there: a URI, or an absolute
//                                             path of an SQLite file
//
// The user's file ($XDG_CONFIG_HOME/morvelt/morvelt.conf) comes first, then
// the line's ($XDG_CONFIG_DIRS, /etc/xdg/morvelt/morvelt.conf), key by key:
// a key the user's file sets is the user's, whatever the line's says.
// Without `on`, the journal is kept where a target is set; with `on` alone,
// in the default journal.
struct JournalSetting
{
    bool on = false;
    QString target; // empty: the default journal
    QString file;   // the file that set the target, for messages
};

// The setting, or why a settings file cannot give one (naming the file).
std::optional<JournalSetting> readJournalSetting(QString *error);

// Whether the line presses released firmware alone, in the same files:
//
//   [release]
//   required=true     a folder never released is refused (false: it runs)
//
// The user's file first, key by key, as above; false where none sets it.
std::optional<bool> readReleaseRequired(QString *error);

} // namespace morvelt
