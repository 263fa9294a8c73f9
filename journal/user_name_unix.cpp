/*
 * Asks the user database for the real user ID, and the environment only where no entry is found.
 */
#include "user_name.h"

#include <pwd.h>
#include <unistd.h>

namespace morvelt {

QString userName()
{
    if (const passwd *entry = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace morvelt
