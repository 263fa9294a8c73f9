#pragma once

namespace morvelt {

// What start-up sets on the application before the window is made: the
// program's icon, its desktop entry's name and how assistive
// technologies see its window.
void prepareApplication();

} // namespace morvelt
