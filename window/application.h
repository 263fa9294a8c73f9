#pragma once

namespace morvelt {

// What start-up sets on the application before the window is made: the
// program's icon and its desktop entry's name.
void prepareApplication();

} // namespace morvelt
