#pragma once
// The end of a task whose outputs were written under temporary names (WritePartFiles): a task
// that ended and passed its check moves them to their names; one stopped by the user keeps a
// playable part under a name that says it is unfinished; any other removes them. Called by the
// conversion component on the thread that ran the task, after the check.
#include <string>

class TFFmpeg;

// The name an output of the task is written under: its temporary name while it has one, else
// the name itself. The check reads the file there.
std::string WrittenOutputName(const TFFmpeg& task, const std::string& fileName);

// Moves, keeps or removes the task's temporary outputs as its end says (Finished,
// ErrorOccurred). An output that cannot take its name fails the task with the reason. verify:
// a stopped output is kept only when it reads back as a file that plays; keepStopped: else it
// is removed.
void CommitTaskOutputs(TFFmpeg& task, bool verify, bool keepStopped);

// "dir/NAME(未完成).EXT", numbered "(未完成_2)" and on from the second.
std::string UnfinishedOutputName(const std::string& fileName, int number = 1);

// The unfinished name a stop of fileName's task took last (the highest number in use), or
// empty when there is none.
std::string LatestUnfinishedOutput(const std::string& fileName);
