#pragma once
// Outputs written under a temporary hidden name beside their final one: the name, moving the
// file to a name that must not exist yet (or that holds a regular file to replace), and the
// clean-up of what a killed run left behind. No symbolic link is ever followed or replaced.
#include <string>

namespace media {

// "dir/.NAME.voderave-part-PID.EXT" for "dir/NAME.EXT": hidden, of this process, with the
// extension kept last. The name part is shortened where the whole would be too long.
std::string PartFileName(const std::string& fileName);

// A folder entry that is a temporary output of some run: its process id, or 0 when it is not.
long PartFileOwner(const std::string& entryName);

// Removes the temporary outputs in the folder that a run killed before its end left behind:
// entries of our pattern that are regular files of this user, last written before this process
// started, whose process is gone. Each folder is looked at once per process.
void RemoveStalePartFiles(const std::string& folder);

// Moves from to the name to without ever following or replacing a symbolic link: to must not
// exist, or (replaceRegular) may be a regular file, which is then replaced. Empty on success,
// else the reason (the system's text).
std::string MovePartFile(const std::string& from, const std::string& to, bool replaceRegular);

}  // namespace media
