#pragma once

// A long shift against a line's PostgreSQL journal whose server is
// restarted every `restartEvery` presses: resident memory and open files
// half way and at the end.
int journalServerSoak(int presses, int restartEvery);
