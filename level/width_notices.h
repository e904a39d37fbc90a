// The start-up notices about the level's width and the file the save will
// keep: what a typo in length.txt would otherwise make the save do unseen.
#pragma once

// Adds a start-up notice (level/startup_notices.h), after LoadLevel, when
// the save will change more than the cells: the level file does not exist
// and a new empty level is started under its name, the level file holds
// fewer columns than length.txt gives, or the file will be kept as a backup
// (the loaded level is not all it holds). The user can then still stop.
void ReportPlannedBackup();
