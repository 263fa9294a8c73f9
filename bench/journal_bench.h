#pragma once

// The journal's figures, each beside its reference; see bench.cpp.
int journalCycle();
int journalServerCycle();
int boardNumberCycle();
int journalCatchUp();
int journalSize(const char *output);
int journalSoak();
