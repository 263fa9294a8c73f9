#pragma once

// The journal's figures, each beside its reference; see bench.cpp.
int journalCycle();
int journalSize(const char *output);
int journalSoak();
